# SPDX-License-Identifier: MIT
# The second task with Python's smtplib, for the table of lines in
# docs/component.md: STARTTLS, required and with the certificate checked,
# then a login with the password in SMTP_PASSWORD.
#   python3 send_secure.py HOST PORT USER FROM TO SUBJECT
import os
import smtplib
import ssl
import sys
from email.message import EmailMessage
from email.utils import formatdate

if len(sys.argv) != 7:
    sys.exit(f"usage: {sys.argv[0]} HOST PORT USER FROM TO SUBJECT")
host, port, user, sender, to, subject = sys.argv[1:]
msg = EmailMessage()
msg["From"], msg["To"], msg["Subject"] = sender, to, subject
msg["Date"] = formatdate(localtime=True)
msg.set_content("Sent over TLS after a login.")
try:
    with smtplib.SMTP(host, int(port)) as smtp:
        smtp.starttls(context=ssl.create_default_context())  # without a context, no certificate check
        smtp.login(user, os.environ.get("SMTP_PASSWORD", ""))
        smtp.send_message(msg)
except (OSError, smtplib.SMTPException) as e:
    sys.exit(f"not sent: {e}")
