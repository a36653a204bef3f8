<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>AccountDialog</name>
    <message>
        <source>Mail account</source>
        <translation>E-Mail-Konto</translation>
    </message>
    <message>
        <source>&amp;Security:</source>
        <translation>&amp;Sicherheit:</translation>
    </message>
    <message>
        <source>How the connection to the mail server is protected</source>
        <translation>Wie die Verbindung zum Mailserver geschützt ist</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>Sicherheit</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>Sign-&amp;in:</source>
        <translation>A&amp;nmeldung:</translation>
    </message>
    <message>
        <source>How you prove to the server who you are</source>
        <translation>Wie Sie dem Server nachweisen, wer Sie sind</translation>
    </message>
    <message>
        <source>Sign-in</source>
        <translation>Anmeldung</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Client certificate</source>
        <translation>Client-Zertifikat</translation>
    </message>
    <message>
        <source>&amp;Login name at the server:</source>
        <translation>&amp;Benutzername am Server:</translation>
    </message>
    <message>
        <source>The name you log in with at the mail server; empty: no login</source>
        <translation>Der Name, mit dem Sie sich am Mailserver anmelden; leer: keine Anmeldung</translation>
    </message>
    <message>
        <source>Login name at the server</source>
        <translation>Benutzername am Server</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>&amp;Passwort:</translation>
    </message>
    <message>
        <source>Used for the next send; empty: asked for when you connect</source>
        <translation>Gilt für den nächsten Versand; leer: wird beim Verbinden abgefragt</translation>
    </message>
    <message>
        <source>Keep the password in the desktop&apos;s secret store, never in the settings file</source>
        <translation>Das Passwort im Schlüsselbund der Arbeitsumgebung aufbewahren, nie in der Einstellungsdatei</translation>
    </message>
    <message>
        <source>Remember password</source>
        <translation>Passwort merken</translation>
    </message>
    <message>
        <source>&amp;Remember password</source>
        <translation>Passwort &amp;merken</translation>
    </message>
    <message>
        <source>Pro&amp;vider:</source>
        <translation>Anbiete&amp;r:</translation>
    </message>
    <message>
        <source>Who issues the OAuth 2.0 tokens: Google and Microsoft are filled in; another provider needs its addresses</source>
        <translation>Wer die OAuth-2.0-Token ausstellt: Google und Microsoft sind vorausgefüllt; ein anderer Anbieter braucht seine Adressen</translation>
    </message>
    <message>
        <source>Provider</source>
        <translation>Anbieter</translation>
    </message>
    <message>
        <source>Other provider</source>
        <translation>Anderer Anbieter</translation>
    </message>
    <message>
        <source>&amp;Client ID:</source>
        <translation>&amp;Client-ID:</translation>
    </message>
    <message>
        <source>The client ID you registered this program under at the provider</source>
        <translation>Die Client-ID, unter der Sie dieses Programm beim Anbieter registriert haben</translation>
    </message>
    <message>
        <source>Client ID</source>
        <translation>Client-ID</translation>
    </message>
    <message>
        <source>Client s&amp;ecret:</source>
        <translation>Client-&amp;Geheimnis:</translation>
    </message>
    <message>
        <source>The client secret the provider gave with the client ID, if it gave one; kept in the secret store</source>
        <translation>Das Client-Geheimnis, das der Anbieter mit der Client-ID ausgegeben hat, falls es eines gibt; wird im Schlüsselbund aufbewahrt</translation>
    </message>
    <message>
        <source>Client secret</source>
        <translation>Client-Geheimnis</translation>
    </message>
    <message>
        <source>&amp;Authorization URL:</source>
        <translation>&amp;Autorisierungs-URL:</translation>
    </message>
    <message>
        <source>The provider&apos;s authorization endpoint, opened in your browser</source>
        <translation>Der Autorisierungsendpunkt des Anbieters, der in Ihrem Browser geöffnet wird</translation>
    </message>
    <message>
        <source>Authorization URL</source>
        <translation>Autorisierungs-URL</translation>
    </message>
    <message>
        <source>To&amp;ken URL:</source>
        <translation>&amp;Token-URL:</translation>
    </message>
    <message>
        <source>The provider&apos;s token endpoint</source>
        <translation>Der Token-Endpunkt des Anbieters</translation>
    </message>
    <message>
        <source>Token URL</source>
        <translation>Token-URL</translation>
    </message>
    <message>
        <source>Sc&amp;ope:</source>
        <translation>Bere&amp;ich:</translation>
    </message>
    <message>
        <source>What the token may do: the scope that lets it send mail</source>
        <translation>Was das Token darf: der Bereich, der das Senden von E-Mails erlaubt</translation>
    </message>
    <message>
        <source>Scope</source>
        <translation>Bereich</translation>
    </message>
    <message>
        <source>Opens the provider&apos;s sign-in page in your browser; the refresh token it grants goes to the secret store</source>
        <translation>Öffnet die Anmeldeseite des Anbieters in Ihrem Browser; das erteilte Aktualisierungstoken kommt in den Schlüsselbund</translation>
    </message>
    <message>
        <source>Sign in with the browser</source>
        <translation>Im Browser anmelden</translation>
    </message>
    <message>
        <source>Sign in with the bro&amp;wser...</source>
        <translation>Im &amp;Webbrowser anmelden …</translation>
    </message>
    <message>
        <source>Sign-in status</source>
        <translation>Stand der Anmeldung</translation>
    </message>
    <message>
        <source>Client certi&amp;ficate:</source>
        <translation>Client-&amp;Zertifikat:</translation>
    </message>
    <message>
        <source>The PEM file of your client certificate, which the server logs you in by</source>
        <translation>Die PEM-Datei Ihres Client-Zertifikats, mit dem der Server Sie anmeldet</translation>
    </message>
    <message>
        <source>Client certificate file</source>
        <translation>Datei des Client-Zertifikats</translation>
    </message>
    <message>
        <source>Choose the client certificate file</source>
        <translation>Datei des Client-Zertifikats wählen</translation>
    </message>
    <message>
        <source>Opens a file chooser for the client certificate</source>
        <translation>Öffnet eine Dateiauswahl für das Client-Zertifikat</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>Durchsuchen …</translation>
    </message>
    <message>
        <source>Certificate&apos;s ke&amp;y:</source>
        <translation>Schl&amp;üssel des Zertifikats:</translation>
    </message>
    <message>
        <source>The PEM file of the certificate&apos;s private key; empty: the certificate file holds it. A key under a passphrase is asked for when you connect</source>
        <translation>Die PEM-Datei mit dem privaten Schlüssel des Zertifikats; leer: die Zertifikatsdatei enthält ihn. Die Passphrase eines geschützten Schlüssels wird beim Verbinden abgefragt</translation>
    </message>
    <message>
        <source>Private key file</source>
        <translation>Datei des privaten Schlüssels</translation>
    </message>
    <message>
        <source>Choose the private key file</source>
        <translation>Datei des privaten Schlüssels wählen</translation>
    </message>
    <message>
        <source>Opens a file chooser for the certificate&apos;s private key</source>
        <translation>Öffnet eine Dateiauswahl für den privaten Schlüssel des Zertifikats</translation>
    </message>
    <message>
        <source>&amp;Trusted certificates:</source>
        <translation>&amp;Vertraute Zertifikate:</translation>
    </message>
    <message>
        <source>A file of PEM certificates to trust besides the system&apos;s, for a server with a private certificate authority; empty: the system&apos;s only</source>
        <translation>Eine Datei mit PEM-Zertifikaten, denen zusätzlich zu denen des Systems vertraut wird, für einen Server mit eigener Zertifizierungsstelle; leer: nur die des Systems</translation>
    </message>
    <message>
        <source>Trusted certificate file</source>
        <translation>Datei der vertrauten Zertifikate</translation>
    </message>
    <message>
        <source>Choose the file of trusted certificates</source>
        <translation>Datei der vertrauten Zertifikate wählen</translation>
    </message>
    <message>
        <source>Choose the trusted certificate file</source>
        <translation>Datei der vertrauten Zertifikate wählen</translation>
    </message>
    <message>
        <source>Opens a file chooser for the file of trusted certificates</source>
        <translation>Öffnet eine Dateiauswahl für die Datei der vertrauten Zertifikate</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>&amp;Durchsuchen …</translation>
    </message>
    <message>
        <source>Problem with the certificate file</source>
        <translation>Problem mit der Zertifikatsdatei</translation>
    </message>
    <message>
        <source>What the security does</source>
        <translation>Was die Sicherheitseinstellung bewirkt</translation>
    </message>
    <message>
        <source>Dialog buttons</source>
        <translation>Dialogschaltflächen</translation>
    </message>
</context>
<context>
    <name>ErrorBox</name>
    <message>
        <source>SMTP component already connected</source>
        <translation>Die SMTP-Komponente ist bereits verbunden</translation>
    </message>
    <message>
        <source>SMTP component not connected</source>
        <translation>Die SMTP-Komponente ist nicht verbunden</translation>
    </message>
    <message>
        <source>SMTP not ready</source>
        <translation>SMTP ist nicht bereit</translation>
    </message>
    <message>
        <source>SMTP not ready: a message is being sent</source>
        <translation>SMTP ist nicht bereit: Eine Nachricht wird gerade gesendet</translation>
    </message>
    <message>
        <source>RcptName list is empty</source>
        <translation>Die Empfängerliste ist leer</translation>
    </message>
    <message>
        <source>Unable to write to %1</source>
        <translation>%1 kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>File not found &apos;%1&apos;</source>
        <translation>Datei nicht gefunden: „%1“</translation>
    </message>
</context>
<context>
    <name>OAuth</name>
    <message>
        <source>the provider refused: %1</source>
        <translation>der Anbieter hat abgelehnt: %1</translation>
    </message>
    <message>
        <source>the provider could not be reached: %1</source>
        <translation>der Anbieter ist nicht erreichbar: %1</translation>
    </message>
    <message>
        <source>the provider&apos;s token endpoint answered HTTP %1 without a token</source>
        <translation>der Token-Endpunkt des Anbieters antwortete mit HTTP %1 ohne Token</translation>
    </message>
    <message>
        <source>no authorization URL</source>
        <translation>keine Autorisierungs-URL</translation>
    </message>
    <message>
        <source>the authorization URL is no URL</source>
        <translation>die Autorisierungs-URL ist keine URL</translation>
    </message>
    <message>
        <source>the authorization URL must be an https URL</source>
        <translation>die Autorisierungs-URL muss eine https-URL sein</translation>
    </message>
    <message>
        <source>no token URL</source>
        <translation>keine Token-URL</translation>
    </message>
    <message>
        <source>the token URL is no URL</source>
        <translation>die Token-URL ist keine URL</translation>
    </message>
    <message>
        <source>the token URL must be an https URL</source>
        <translation>die Token-URL muss eine https-URL sein</translation>
    </message>
    <message>
        <source>no client ID: register this program with the provider and enter the client ID it gives</source>
        <translation>keine Client-ID: Registrieren Sie dieses Programm beim Anbieter und geben Sie die erhaltene Client-ID ein</translation>
    </message>
    <message>
        <source>no port on 127.0.0.1 to wait for the browser on</source>
        <translation>kein freier Port auf 127.0.0.1, um auf den Browser zu warten</translation>
    </message>
    <message>
        <source>Signed in. You may close this page and go back to Ostrel Vorbel.</source>
        <translation>Angemeldet. Sie können diese Seite schließen und zu Ostrel Vorbel zurückkehren.</translation>
    </message>
    <message>
        <source>no browser could be started</source>
        <translation>es konnte kein Browser gestartet werden</translation>
    </message>
    <message>
        <source>the sign-in was refused: %1</source>
        <translation>die Anmeldung wurde abgelehnt: %1</translation>
    </message>
</context>
<context>
    <name>SecretStore</name>
    <message>
        <source>the secret store is locked or refused access</source>
        <translation>der Schlüsselbund ist gesperrt oder hat den Zugriff verweigert</translation>
    </message>
    <message>
        <source>no secret store is running on this desktop</source>
        <translation>auf dieser Arbeitsumgebung läuft kein Schlüsselbund</translation>
    </message>
    <message>
        <source>the secret store cannot be reached</source>
        <translation>der Schlüsselbund ist nicht erreichbar</translation>
    </message>
</context>
<context>
    <name>Tmform</name>
    <message>
        <source>Message and server fields</source>
        <translation>Felder für Nachricht und Server</translation>
    </message>
    <message>
        <source>Recipients</source>
        <translation>Empfänger</translation>
    </message>
    <message>
        <source>Addressee; separate several addresses with semicolons</source>
        <translation>Empfänger; mehrere Adressen durch Semikolons trennen</translation>
    </message>
    <message>
        <source>Addressee</source>
        <translation>Empfänger</translation>
    </message>
    <message>
        <source>Sender address</source>
        <translation>Absenderadresse</translation>
    </message>
    <message>
        <source>Author&apos;s EMail</source>
        <translation>E-Mail des Absenders</translation>
    </message>
    <message>
        <source>Name sent to the server in the greeting</source>
        <translation>Name, der dem Server in der Begrüßung gesendet wird</translation>
    </message>
    <message>
        <source>The name this computer gives the mail server in its greeting (HELO); the login is under Account</source>
        <translation>Der Name, den dieser Computer dem Mailserver in seiner Begrüßung (HELO) nennt; die Anmeldung steht unter Konto</translation>
    </message>
    <message>
        <source>Setup</source>
        <translation>Einrichten</translation>
    </message>
    <message>
        <source>Shows the sender, subject, server, port and account fields</source>
        <translation>Zeigt die Felder für Absender, Betreff, Server, Port und Konto</translation>
    </message>
    <message>
        <source>Mail server</source>
        <translation>Mailserver</translation>
    </message>
    <message>
        <source>SMTP mail server</source>
        <translation>SMTP-Mailserver</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Connect to the mail server and send the message</source>
        <translation>Mit dem Mailserver verbinden und die Nachricht senden</translation>
    </message>
    <message>
        <source>Connect to the mail server</source>
        <translation>Mit dem Mailserver verbinden</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Quit mail server</source>
        <translation>Verbindung zum Mailserver beenden</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Betreff</translation>
    </message>
    <message>
        <source>Message subject</source>
        <translation>Betreff der Nachricht</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Mail port</source>
        <translation>Port des Mailservers</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Konto</translation>
    </message>
    <message>
        <source>Security and login at the mail server</source>
        <translation>Sicherheit und Anmeldung am Mailserver</translation>
    </message>
    <message>
        <source>Account...</source>
        <translation>Konto …</translation>
    </message>
    <message>
        <source>Mail</source>
        <translation>Senden</translation>
    </message>
    <message>
        <source>MailFrom, RcptTo and Data combined</source>
        <translation>MAIL FROM, RCPT TO und DATA in einem Schritt</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Abbruch</translation>
    </message>
    <message>
        <source>Abort current operation and close</source>
        <translation>Laufenden Vorgang abbrechen und Verbindung schließen</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Nachricht</translation>
    </message>
    <message>
        <source>Enter the message text in this memo; at most 146 characters</source>
        <translation>Geben Sie hier den Text der Nachricht ein; höchstens 146 Zeichen</translation>
    </message>
    <message>
        <source>Enter the message text in this memo</source>
        <translation>Geben Sie hier den Text der Nachricht ein</translation>
    </message>
    <message>
        <source>Status log</source>
        <translation>Statusprotokoll</translation>
    </message>
    <message>
        <source>This memo shows info messages; new lines are read out</source>
        <translation>Hier stehen Statusmeldungen; neue Zeilen werden vorgelesen</translation>
    </message>
    <message>
        <source>This memo shows info messages</source>
        <translation>Hier stehen Statusmeldungen</translation>
    </message>
    <message>
        <source>Attached files</source>
        <translation>Angehängte Dateien</translation>
    </message>
    <message>
        <source>Enter the attached file path, one per line</source>
        <translation>Pfade der angehängten Dateien, einer pro Zeile</translation>
    </message>
    <message>
        <source>1 message waits in the outbox.</source>
        <translation>1 Nachricht wartet im Postausgang.</translation>
    </message>
    <message numerus="yes">
        <source>%n messages wait in the outbox.</source>
        <translation>
            <numerusform>%n Nachricht wartet im Postausgang.</numerusform>
            <numerusform>%n Nachrichten warten im Postausgang.</numerusform>
        </translation>
    </message>
    <message>
        <source>The remembered password could not be removed</source>
        <translation>Das gespeicherte Passwort konnte nicht entfernt werden</translation>
    </message>
    <message>
        <source>OAuth 2.0 sign-in: %1; open the account dialog. Nothing was sent.</source>
        <translation>OAuth-2.0-Anmeldung: %1; öffnen Sie den Kontodialog. Es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>The secret store holds no usable sign-in for this account.</source>
        <translation>Der Schlüsselbund enthält keine verwendbare Anmeldung für dieses Konto.</translation>
    </message>
    <message>
        <source>This account has not signed in with OAuth 2.0 yet.</source>
        <translation>Dieses Konto hat sich noch nicht mit OAuth 2.0 angemeldet.</translation>
    </message>
    <message>
        <source>The OAuth 2.0 sign-in could not be read</source>
        <translation>Die OAuth-2.0-Anmeldung konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>Nothing was sent.</source>
        <translation>Es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>The OAuth 2.0 sign-in could not be renewed: %1.</source>
        <translation>Die OAuth-2.0-Anmeldung konnte nicht erneuert werden: %1.</translation>
    </message>
    <message>
        <source>The provider no longer accepts the sign-in of this account.</source>
        <translation>Der Anbieter akzeptiert die Anmeldung dieses Kontos nicht mehr.</translation>
    </message>
    <message>
        <source>The OAuth 2.0 access token could not be renewed: %1. Nothing was sent.</source>
        <translation>Das OAuth-2.0-Zugriffstoken konnte nicht erneuert werden: %1. Es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>%1
Sign in again through the browser now?</source>
        <translation>%1
Jetzt erneut im Browser anmelden?</translation>
    </message>
    <message>
        <source>%1 Sign in again in the account dialog. Nothing was sent.</source>
        <translation>%1 Melden Sie sich im Kontodialog erneut an. Es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>Waiting for the sign-in in the browser.</source>
        <translation>Warten auf die Anmeldung im Browser.</translation>
    </message>
    <message>
        <source>Not signed in: %1. Nothing was sent.</source>
        <translation>Nicht angemeldet: %1. Es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>no refresh token was granted</source>
        <translation>es wurde kein Aktualisierungstoken erteilt</translation>
    </message>
    <message>
        <source>The OAuth 2.0 sign-in was not kept</source>
        <translation>Die OAuth-2.0-Anmeldung wurde nicht gespeichert</translation>
    </message>
    <message>
        <source>The server refused the remembered password; the one you type is remembered.</source>
        <translation>Der Server hat das gespeicherte Passwort abgelehnt; das eingegebene wird gespeichert.</translation>
    </message>
    <message>
        <source>No password is remembered for this account yet.</source>
        <translation>Für dieses Konto ist noch kein Passwort gespeichert.</translation>
    </message>
    <message>
        <source>The password could not be read</source>
        <translation>Das Passwort konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>The secret store could not be used: the password is kept for this send only.</source>
        <translation>Der Schlüsselbund ist nicht verwendbar: Das Passwort gilt nur für diesen Versand.</translation>
    </message>
    <message>
        <source>Password for %1 at %2:</source>
        <translation>Passwort für %1 bei %2:</translation>
    </message>
    <message>
        <source>No password given: nothing was sent.</source>
        <translation>Kein Passwort eingegeben: Es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>The password was not remembered</source>
        <translation>Das Passwort wurde nicht gespeichert</translation>
    </message>
    <message>
        <source>%1: %2.</source>
        <translation>%1: %2.</translation>
    </message>
    <message>
        <source>The server refused the remembered password: Abort, then Connect again to type it.</source>
        <translation>Der Server hat das gespeicherte Passwort abgelehnt: Abbruch, dann erneut Verbinden, um es einzugeben.</translation>
    </message>
    <message>
        <source>The server refused the OAuth 2.0 access token: Abort, then Connect again to renew it.</source>
        <translation>Der Server hat das OAuth-2.0-Zugriffstoken abgelehnt: Abbruch, dann erneut Verbinden, um es zu erneuern.</translation>
    </message>
    <message>
        <source>The server cannot take the message now: it can wait in the outbox.</source>
        <translation>Der Server kann die Nachricht jetzt nicht annehmen: Sie kann im Postausgang warten.</translation>
    </message>
    <message>
        <source>The server cannot take the message now.</source>
        <translation>Der Server kann die Nachricht jetzt nicht annehmen.</translation>
    </message>
    <message>
        <source>Keep it in the outbox: the window closes and the next flush sends it. Or stay, and try again later.</source>
        <translation>Im Postausgang behalten: Das Fenster schließt sich, und der nächste Versand aus dem Postausgang sendet sie. Oder bleiben und es später erneut versuchen.</translation>
    </message>
    <message>
        <source>Keep in the outbox</source>
        <translation>Im Postausgang behalten</translation>
    </message>
    <message>
        <source>Stay</source>
        <translation>Bleiben</translation>
    </message>
    <message>
        <source>The message went to %1; not to:</source>
        <translation>Die Nachricht ging an %1; nicht an:</translation>
    </message>
    <message>
        <source>Kept in the outbox as %1: the next flush sends it.</source>
        <translation>Im Postausgang als %1 behalten: Der nächste Versand aus dem Postausgang sendet sie.</translation>
    </message>
    <message>
        <source>The flush logs in with the remembered password: remember it in the account dialog.</source>
        <translation>Der Versand aus dem Postausgang meldet sich mit dem gespeicherten Passwort an: Speichern Sie es im Kontodialog.</translation>
    </message>
    <message>
        <source>The draft could not be saved: %1.</source>
        <translation>Der Entwurf konnte nicht gespeichert werden: %1.</translation>
    </message>
    <message>
        <source>The outbox could not be flushed: %1 did not start.</source>
        <translation>Der Postausgang konnte nicht versandt werden: %1 ließ sich nicht starten.</translation>
    </message>
    <message>
        <source>The settings of this session cannot be saved.</source>
        <translation>Die Einstellungen dieser Sitzung können nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>Close without saving</source>
        <translation>Ohne Speichern schließen</translation>
    </message>
    <message>
        <source>Unknown exception.</source>
        <translation>Unbekannte Ausnahme.</translation>
    </message>
    <message>
        <source>Passphrase of the key %1:</source>
        <translation>Passphrase des Schlüssels %1:</translation>
    </message>
    <message>
        <source>No passphrase given: nothing was sent.</source>
        <translation>Keine Passphrase eingegeben: Es wurde nichts gesendet.</translation>
    </message>
</context>
<context>
    <name>app::AccountDialog</name>
    <message>
        <source>remembered; type to replace it</source>
        <translation>gespeichert; zum Ersetzen neu eingeben</translation>
    </message>
    <message>
        <source>kept with the sign-in; type to replace it</source>
        <translation>bei der Anmeldung gespeichert; zum Ersetzen neu eingeben</translation>
    </message>
    <message>
        <source>Client certificate</source>
        <translation>Client-Zertifikat</translation>
    </message>
    <message>
        <source>PEM certificates (*.pem *.crt *.cer)</source>
        <translation>PEM-Zertifikate (*.pem *.crt *.cer)</translation>
    </message>
    <message>
        <source>Private key</source>
        <translation>Privater Schlüssel</translation>
    </message>
    <message>
        <source>PEM keys (*.pem *.key)</source>
        <translation>PEM-Schlüssel (*.pem *.key)</translation>
    </message>
    <message>
        <source>Choose the file of your client certificate.</source>
        <translation>Wählen Sie die Datei Ihres Client-Zertifikats.</translation>
    </message>
    <message>
        <source>%1 cannot be read: %2.</source>
        <translation>%1 kann nicht gelesen werden: %2.</translation>
    </message>
    <message>
        <source>Cannot sign in: %1.</source>
        <translation>Anmeldung nicht möglich: %1.</translation>
    </message>
    <message>
        <source>Waiting for the browser: sign in there, then come back here.</source>
        <translation>Warten auf den Browser: Melden Sie sich dort an und kehren Sie dann hierher zurück.</translation>
    </message>
    <message>
        <source>the provider granted no refresh token (is offline access in the scope?)</source>
        <translation>der Anbieter hat kein Aktualisierungstoken erteilt (ist Offline-Zugriff im Bereich enthalten?)</translation>
    </message>
    <message>
        <source>Signed in. The sign-in is kept in the desktop&apos;s secret store when you click OK.</source>
        <translation>Angemeldet. Die Anmeldung wird im Schlüsselbund der Arbeitsumgebung aufbewahrt, sobald Sie auf OK klicken.</translation>
    </message>
    <message>
        <source>Not signed in: %1.</source>
        <translation>Nicht angemeldet: %1.</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>the certificate&apos;s</source>
        <translation>der des Zertifikats</translation>
    </message>
    <message>
        <source>%1 cannot be used: %2.</source>
        <translation>%1 ist nicht verwendbar: %2.</translation>
    </message>
    <message>
        <source>Trusted certificates</source>
        <translation>Vertraute Zertifikate</translation>
    </message>
    <message>
        <source>Plain connection, then STARTTLS before anything else; usual on port 587.</source>
        <translation>Unverschlüsselte Verbindung, dann STARTTLS vor allem anderen; üblich auf Port 587.</translation>
    </message>
    <message>
        <source>TLS from the first byte; usual on port 465.</source>
        <translation>TLS ab dem ersten Byte; üblich auf Port 465.</translation>
    </message>
    <message>
        <source>No encryption and no login: a password never goes out unencrypted.</source>
        <translation>Keine Verschlüsselung und keine Anmeldung: Ein Passwort geht nie unverschlüsselt hinaus.</translation>
    </message>
    <message>
        <source> Suggested for port %1.</source>
        <translation> Empfohlen für Port %1.</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Sends a very short e-mail through an SMTP server, then ends.
The settings are kept in %1; see ostrel-vorbel(1).</source>
        <translation>Sendet eine sehr kurze E-Mail über einen SMTP-Server und beendet sich dann.
Die Einstellungen stehen in %1; siehe ostrel-vorbel(1).</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;; see --help</source>
        <translation>unerwartetes Argument „%1“; siehe --help</translation>
    </message>
</context>
</TS>
