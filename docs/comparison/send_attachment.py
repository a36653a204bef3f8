# SPDX-License-Identifier: MIT
# The first task with Python's smtplib, for the table of lines in
# docs/component.md: files attached, a result per recipient, a server
# silent for 30 s given up on.
#   python3 send_attachment.py HOST PORT FROM "TO[, TO...]" SUBJECT FILE...
import os
import smtplib
import sys
from email.message import EmailMessage
from email.utils import formatdate, getaddresses

if len(sys.argv) < 7:
    sys.exit(f"usage: {sys.argv[0]} HOST PORT FROM TO SUBJECT FILE...")
host, port, sender, to, subject, *files = sys.argv[1:]
msg = EmailMessage()
msg["From"], msg["To"], msg["Subject"] = sender, to.replace(";", ","), subject
msg["Date"] = formatdate(localtime=True)
msg.set_content("The files are attached.")
for name in files:
    with open(name, "rb") as f:
        msg.add_attachment(f.read(), maintype="application", subtype="octet-stream", filename=os.path.basename(name))
try:
    with smtplib.SMTP(host, int(port), timeout=30) as smtp:
        refused = smtp.send_message(msg)  # only the refused ones: the accepted replies are not kept
except (OSError, smtplib.SMTPException) as e:
    sys.exit(f"not sent: {e}")
for _, address in getaddresses([msg["To"]]):
    print(f"{address}: {refused.get(address, 'accepted')}")
