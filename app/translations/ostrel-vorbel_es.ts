<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>AccountDialog</name>
    <message>
        <source>Mail account</source>
        <translation>Cuenta de correo</translation>
    </message>
    <message>
        <source>&amp;Security:</source>
        <translation>&amp;Seguridad:</translation>
    </message>
    <message>
        <source>How the connection to the mail server is protected</source>
        <translation>Cómo se protege la conexión con el servidor de correo</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>Seguridad</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Ninguna</translation>
    </message>
    <message>
        <source>Sign-&amp;in:</source>
        <translation>&amp;Inicio de sesión:</translation>
    </message>
    <message>
        <source>How you prove to the server who you are</source>
        <translation>Cómo demuestra al servidor quién es usted</translation>
    </message>
    <message>
        <source>Sign-in</source>
        <translation>Inicio de sesión</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Contraseña</translation>
    </message>
    <message>
        <source>Client certificate</source>
        <translation>Certificado de cliente</translation>
    </message>
    <message>
        <source>&amp;Login name at the server:</source>
        <translation>&amp;Usuario en el servidor:</translation>
    </message>
    <message>
        <source>The name you log in with at the mail server; empty: no login</source>
        <translation>El nombre con el que se autentica en el servidor de correo; vacío: sin autenticación</translation>
    </message>
    <message>
        <source>Login name at the server</source>
        <translation>Usuario en el servidor</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>&amp;Contraseña:</translation>
    </message>
    <message>
        <source>Used for the next send; empty: asked for when you connect</source>
        <translation>Se usa en el próximo envío; vacío: se pide al conectar</translation>
    </message>
    <message>
        <source>Keep the password in the desktop&apos;s secret store, never in the settings file</source>
        <translation>Guardar la contraseña en el depósito de claves del escritorio, nunca en el archivo de configuración</translation>
    </message>
    <message>
        <source>Remember password</source>
        <translation>Recordar la contraseña</translation>
    </message>
    <message>
        <source>&amp;Remember password</source>
        <translation>&amp;Recordar la contraseña</translation>
    </message>
    <message>
        <source>Pro&amp;vider:</source>
        <translation>Pro&amp;veedor:</translation>
    </message>
    <message>
        <source>Who issues the OAuth 2.0 tokens: Google and Microsoft are filled in; another provider needs its addresses</source>
        <translation>Quién emite los tokens OAuth 2.0: Google y Microsoft vienen rellenados; otro proveedor necesita sus direcciones</translation>
    </message>
    <message>
        <source>Provider</source>
        <translation>Proveedor</translation>
    </message>
    <message>
        <source>Other provider</source>
        <translation>Otro proveedor</translation>
    </message>
    <message>
        <source>&amp;Client ID:</source>
        <translation>I&amp;D de cliente:</translation>
    </message>
    <message>
        <source>The client ID you registered this program under at the provider</source>
        <translation>El ID de cliente con el que registró este programa en el proveedor</translation>
    </message>
    <message>
        <source>Client ID</source>
        <translation>ID de cliente</translation>
    </message>
    <message>
        <source>Client s&amp;ecret:</source>
        <translation>S&amp;ecreto de cliente:</translation>
    </message>
    <message>
        <source>The client secret the provider gave with the client ID, if it gave one; kept in the secret store</source>
        <translation>El secreto de cliente que el proveedor dio con el ID de cliente, si dio uno; se guarda en el depósito de claves</translation>
    </message>
    <message>
        <source>Client secret</source>
        <translation>Secreto de cliente</translation>
    </message>
    <message>
        <source>&amp;Authorization URL:</source>
        <translation>URL de &amp;autorización:</translation>
    </message>
    <message>
        <source>The provider&apos;s authorization endpoint, opened in your browser</source>
        <translation>El punto de autorización del proveedor, que se abre en su navegador</translation>
    </message>
    <message>
        <source>Authorization URL</source>
        <translation>URL de autorización</translation>
    </message>
    <message>
        <source>To&amp;ken URL:</source>
        <translation>URL del to&amp;ken:</translation>
    </message>
    <message>
        <source>The provider&apos;s token endpoint</source>
        <translation>El punto de emisión de tokens del proveedor</translation>
    </message>
    <message>
        <source>Token URL</source>
        <translation>URL del token</translation>
    </message>
    <message>
        <source>Sc&amp;ope:</source>
        <translation>Al&amp;cance:</translation>
    </message>
    <message>
        <source>What the token may do: the scope that lets it send mail</source>
        <translation>Lo que puede hacer el token: el alcance que le permite enviar correo</translation>
    </message>
    <message>
        <source>Scope</source>
        <translation>Alcance</translation>
    </message>
    <message>
        <source>Opens the provider&apos;s sign-in page in your browser; the refresh token it grants goes to the secret store</source>
        <translation>Abre la página de inicio de sesión del proveedor en su navegador; el token de actualización que concede va al depósito de claves</translation>
    </message>
    <message>
        <source>Sign in with the browser</source>
        <translation>Iniciar sesión en el navegador</translation>
    </message>
    <message>
        <source>Sign in with the bro&amp;wser...</source>
        <translation>Iniciar sesión en el &amp;navegador…</translation>
    </message>
    <message>
        <source>Sign-in status</source>
        <translation>Estado del inicio de sesión</translation>
    </message>
    <message>
        <source>Client certi&amp;ficate:</source>
        <translation>Certi&amp;ficado de cliente:</translation>
    </message>
    <message>
        <source>The PEM file of your client certificate, which the server logs you in by</source>
        <translation>El archivo PEM de su certificado de cliente, con el que el servidor lo autentica</translation>
    </message>
    <message>
        <source>Client certificate file</source>
        <translation>Archivo del certificado de cliente</translation>
    </message>
    <message>
        <source>Choose the client certificate file</source>
        <translation>Elegir el archivo del certificado de cliente</translation>
    </message>
    <message>
        <source>Opens a file chooser for the client certificate</source>
        <translation>Abre un selector de archivos para el certificado de cliente</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>Examinar…</translation>
    </message>
    <message>
        <source>Certificate&apos;s ke&amp;y:</source>
        <translation>C&amp;lave del certificado:</translation>
    </message>
    <message>
        <source>The PEM file of the certificate&apos;s private key; empty: the certificate file holds it. A key under a passphrase is asked for when you connect</source>
        <translation>El archivo PEM de la clave privada del certificado; vacío: la contiene el archivo del certificado. La frase de contraseña de una clave protegida se pide al conectar</translation>
    </message>
    <message>
        <source>Private key file</source>
        <translation>Archivo de la clave privada</translation>
    </message>
    <message>
        <source>Choose the private key file</source>
        <translation>Elegir el archivo de la clave privada</translation>
    </message>
    <message>
        <source>Opens a file chooser for the certificate&apos;s private key</source>
        <translation>Abre un selector de archivos para la clave privada del certificado</translation>
    </message>
    <message>
        <source>&amp;Trusted certificates:</source>
        <translation>Certificados de con&amp;fianza:</translation>
    </message>
    <message>
        <source>A file of PEM certificates to trust besides the system&apos;s, for a server with a private certificate authority; empty: the system&apos;s only</source>
        <translation>Un archivo de certificados PEM en los que confiar además de los del sistema, para un servidor con una autoridad de certificación privada; vacío: solo los del sistema</translation>
    </message>
    <message>
        <source>Trusted certificate file</source>
        <translation>Archivo de certificados de confianza</translation>
    </message>
    <message>
        <source>Choose the file of trusted certificates</source>
        <translation>Elegir el archivo de certificados de confianza</translation>
    </message>
    <message>
        <source>Choose the trusted certificate file</source>
        <translation>Elegir el archivo de certificados de confianza</translation>
    </message>
    <message>
        <source>Opens a file chooser for the file of trusted certificates</source>
        <translation>Abre un selector de archivos para el archivo de certificados de confianza</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>E&amp;xaminar…</translation>
    </message>
    <message>
        <source>Problem with the certificate file</source>
        <translation>Problema con el archivo de certificados</translation>
    </message>
    <message>
        <source>What the security does</source>
        <translation>Qué hace la seguridad elegida</translation>
    </message>
    <message>
        <source>Dialog buttons</source>
        <translation>Botones del diálogo</translation>
    </message>
</context>
<context>
    <name>ErrorBox</name>
    <message>
        <source>SMTP component already connected</source>
        <translation>El componente SMTP ya está conectado</translation>
    </message>
    <message>
        <source>SMTP component not connected</source>
        <translation>El componente SMTP no está conectado</translation>
    </message>
    <message>
        <source>SMTP not ready</source>
        <translation>SMTP no está listo</translation>
    </message>
    <message>
        <source>SMTP not ready: a message is being sent</source>
        <translation>SMTP no está listo: se está enviando un mensaje</translation>
    </message>
    <message>
        <source>RcptName list is empty</source>
        <translation>La lista de destinatarios está vacía</translation>
    </message>
    <message>
        <source>Unable to write to %1</source>
        <translation>No se puede escribir en %1</translation>
    </message>
    <message>
        <source>File not found &apos;%1&apos;</source>
        <translation>No se encuentra el archivo «%1»</translation>
    </message>
</context>
<context>
    <name>OAuth</name>
    <message>
        <source>the provider refused: %1</source>
        <translation>el proveedor lo rechazó: %1</translation>
    </message>
    <message>
        <source>the provider could not be reached: %1</source>
        <translation>no se pudo contactar con el proveedor: %1</translation>
    </message>
    <message>
        <source>the provider&apos;s token endpoint answered HTTP %1 without a token</source>
        <translation>el punto de emisión de tokens del proveedor respondió HTTP %1 sin token</translation>
    </message>
    <message>
        <source>no authorization URL</source>
        <translation>no hay URL de autorización</translation>
    </message>
    <message>
        <source>the authorization URL is no URL</source>
        <translation>la URL de autorización no es una URL</translation>
    </message>
    <message>
        <source>the authorization URL must be an https URL</source>
        <translation>la URL de autorización debe ser una URL https</translation>
    </message>
    <message>
        <source>no token URL</source>
        <translation>no hay URL del token</translation>
    </message>
    <message>
        <source>the token URL is no URL</source>
        <translation>la URL del token no es una URL</translation>
    </message>
    <message>
        <source>the token URL must be an https URL</source>
        <translation>la URL del token debe ser una URL https</translation>
    </message>
    <message>
        <source>no client ID: register this program with the provider and enter the client ID it gives</source>
        <translation>no hay ID de cliente: registre este programa en el proveedor e introduzca el ID de cliente que le dé</translation>
    </message>
    <message>
        <source>no port on 127.0.0.1 to wait for the browser on</source>
        <translation>no hay ningún puerto libre en 127.0.0.1 para esperar al navegador</translation>
    </message>
    <message>
        <source>Signed in. You may close this page and go back to Ostrel Vorbel.</source>
        <translation>Sesión iniciada. Puede cerrar esta página y volver a Ostrel Vorbel.</translation>
    </message>
    <message>
        <source>no browser could be started</source>
        <translation>no se pudo abrir ningún navegador</translation>
    </message>
    <message>
        <source>the sign-in was refused: %1</source>
        <translation>se rechazó el inicio de sesión: %1</translation>
    </message>
</context>
<context>
    <name>SecretStore</name>
    <message>
        <source>the secret store is locked or refused access</source>
        <translation>el depósito de claves está bloqueado o denegó el acceso</translation>
    </message>
    <message>
        <source>no secret store is running on this desktop</source>
        <translation>no hay ningún depósito de claves en marcha en este escritorio</translation>
    </message>
    <message>
        <source>the secret store cannot be reached</source>
        <translation>no se puede acceder al depósito de claves</translation>
    </message>
</context>
<context>
    <name>Tmform</name>
    <message>
        <source>Message and server fields</source>
        <translation>Campos del mensaje y del servidor</translation>
    </message>
    <message>
        <source>Recipients</source>
        <translation>Destinatarios</translation>
    </message>
    <message>
        <source>Addressee; separate several addresses with semicolons</source>
        <translation>Destinatario; separe varias direcciones con punto y coma</translation>
    </message>
    <message>
        <source>Addressee</source>
        <translation>Destinatario</translation>
    </message>
    <message>
        <source>Sender address</source>
        <translation>Dirección del remitente</translation>
    </message>
    <message>
        <source>Author&apos;s EMail</source>
        <translation>Correo del remitente</translation>
    </message>
    <message>
        <source>Name sent to the server in the greeting</source>
        <translation>Nombre enviado al servidor en el saludo</translation>
    </message>
    <message>
        <source>The name this computer gives the mail server in its greeting (HELO); the login is under Account</source>
        <translation>El nombre que este equipo da al servidor de correo en su saludo (HELO); la autenticación está en Cuenta</translation>
    </message>
    <message>
        <source>Setup</source>
        <translation>Ajustes</translation>
    </message>
    <message>
        <source>Shows the sender, subject, server, port and account fields</source>
        <translation>Muestra los campos de remitente, asunto, servidor, puerto y cuenta</translation>
    </message>
    <message>
        <source>Mail server</source>
        <translation>Servidor de correo</translation>
    </message>
    <message>
        <source>SMTP mail server</source>
        <translation>Servidor de correo SMTP</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Conectar</translation>
    </message>
    <message>
        <source>Connect to the mail server and send the message</source>
        <translation>Conectar con el servidor de correo y enviar el mensaje</translation>
    </message>
    <message>
        <source>Connect to the mail server</source>
        <translation>Conectar con el servidor de correo</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Quit mail server</source>
        <translation>Salir del servidor de correo</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Asunto</translation>
    </message>
    <message>
        <source>Message subject</source>
        <translation>Asunto del mensaje</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Puerto</translation>
    </message>
    <message>
        <source>Mail port</source>
        <translation>Puerto del servidor de correo</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Cuenta</translation>
    </message>
    <message>
        <source>Security and login at the mail server</source>
        <translation>Seguridad y autenticación en el servidor de correo</translation>
    </message>
    <message>
        <source>Account...</source>
        <translation>Cuenta…</translation>
    </message>
    <message>
        <source>Mail</source>
        <translation>Enviar</translation>
    </message>
    <message>
        <source>MailFrom, RcptTo and Data combined</source>
        <translation>MAIL FROM, RCPT TO y DATA en un solo paso</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Anular</translation>
    </message>
    <message>
        <source>Abort current operation and close</source>
        <translation>Anular la operación en curso y cerrar la conexión</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Mensaje</translation>
    </message>
    <message>
        <source>Enter the message text in this memo; at most 146 characters</source>
        <translation>Escriba aquí el texto del mensaje; 146 caracteres como máximo</translation>
    </message>
    <message>
        <source>Enter the message text in this memo</source>
        <translation>Escriba aquí el texto del mensaje</translation>
    </message>
    <message>
        <source>Status log</source>
        <translation>Registro de estado</translation>
    </message>
    <message>
        <source>This memo shows info messages; new lines are read out</source>
        <translation>Aquí aparecen los mensajes informativos; las líneas nuevas se leen en voz alta</translation>
    </message>
    <message>
        <source>This memo shows info messages</source>
        <translation>Aquí aparecen los mensajes informativos</translation>
    </message>
    <message>
        <source>Attached files</source>
        <translation>Archivos adjuntos</translation>
    </message>
    <message>
        <source>Enter the attached file path, one per line</source>
        <translation>Rutas de los archivos adjuntos, una por línea</translation>
    </message>
    <message>
        <source>1 message waits in the outbox.</source>
        <translation>1 mensaje espera en la bandeja de salida.</translation>
    </message>
    <message numerus="yes">
        <source>%n messages wait in the outbox.</source>
        <translation>
            <numerusform>%n mensaje espera en la bandeja de salida.</numerusform>
            <numerusform>%n mensajes esperan en la bandeja de salida.</numerusform>
        </translation>
    </message>
    <message>
        <source>The remembered password could not be removed</source>
        <translation>No se pudo quitar la contraseña recordada</translation>
    </message>
    <message>
        <source>OAuth 2.0 sign-in: %1; open the account dialog. Nothing was sent.</source>
        <translation>Inicio de sesión OAuth 2.0: %1; abra el diálogo de la cuenta. No se envió nada.</translation>
    </message>
    <message>
        <source>The secret store holds no usable sign-in for this account.</source>
        <translation>El depósito de claves no tiene ningún inicio de sesión utilizable para esta cuenta.</translation>
    </message>
    <message>
        <source>This account has not signed in with OAuth 2.0 yet.</source>
        <translation>Esta cuenta aún no ha iniciado sesión con OAuth 2.0.</translation>
    </message>
    <message>
        <source>The OAuth 2.0 sign-in could not be read</source>
        <translation>No se pudo leer el inicio de sesión OAuth 2.0</translation>
    </message>
    <message>
        <source>Nothing was sent.</source>
        <translation>No se envió nada.</translation>
    </message>
    <message>
        <source>The OAuth 2.0 sign-in could not be renewed: %1.</source>
        <translation>No se pudo renovar el inicio de sesión OAuth 2.0: %1.</translation>
    </message>
    <message>
        <source>The provider no longer accepts the sign-in of this account.</source>
        <translation>El proveedor ya no acepta el inicio de sesión de esta cuenta.</translation>
    </message>
    <message>
        <source>The OAuth 2.0 access token could not be renewed: %1. Nothing was sent.</source>
        <translation>No se pudo renovar el token de acceso OAuth 2.0: %1. No se envió nada.</translation>
    </message>
    <message>
        <source>%1
Sign in again through the browser now?</source>
        <translation>%1
¿Iniciar sesión de nuevo en el navegador ahora?</translation>
    </message>
    <message>
        <source>%1 Sign in again in the account dialog. Nothing was sent.</source>
        <translation>%1 Inicie sesión de nuevo en el diálogo de la cuenta. No se envió nada.</translation>
    </message>
    <message>
        <source>Waiting for the sign-in in the browser.</source>
        <translation>Esperando el inicio de sesión en el navegador.</translation>
    </message>
    <message>
        <source>Not signed in: %1. Nothing was sent.</source>
        <translation>Sesión no iniciada: %1. No se envió nada.</translation>
    </message>
    <message>
        <source>no refresh token was granted</source>
        <translation>no se concedió ningún token de actualización</translation>
    </message>
    <message>
        <source>The OAuth 2.0 sign-in was not kept</source>
        <translation>No se guardó el inicio de sesión OAuth 2.0</translation>
    </message>
    <message>
        <source>The server refused the remembered password; the one you type is remembered.</source>
        <translation>El servidor rechazó la contraseña recordada; se recordará la que escriba.</translation>
    </message>
    <message>
        <source>No password is remembered for this account yet.</source>
        <translation>Aún no hay ninguna contraseña recordada para esta cuenta.</translation>
    </message>
    <message>
        <source>The password could not be read</source>
        <translation>No se pudo leer la contraseña</translation>
    </message>
    <message>
        <source>The secret store could not be used: the password is kept for this send only.</source>
        <translation>No se pudo usar el depósito de claves: la contraseña solo sirve para este envío.</translation>
    </message>
    <message>
        <source>Password for %1 at %2:</source>
        <translation>Contraseña de %1 en %2:</translation>
    </message>
    <message>
        <source>No password given: nothing was sent.</source>
        <translation>No se dio ninguna contraseña: no se envió nada.</translation>
    </message>
    <message>
        <source>The password was not remembered</source>
        <translation>No se recordó la contraseña</translation>
    </message>
    <message>
        <source>%1: %2.</source>
        <translation>%1: %2.</translation>
    </message>
    <message>
        <source>The server refused the remembered password: Abort, then Connect again to type it.</source>
        <translation>El servidor rechazó la contraseña recordada: Anular y luego Conectar de nuevo para escribirla.</translation>
    </message>
    <message>
        <source>The server refused the OAuth 2.0 access token: Abort, then Connect again to renew it.</source>
        <translation>El servidor rechazó el token de acceso OAuth 2.0: Anular y luego Conectar de nuevo para renovarlo.</translation>
    </message>
    <message>
        <source>The server cannot take the message now: it can wait in the outbox.</source>
        <translation>El servidor no puede aceptar el mensaje ahora: puede esperar en la bandeja de salida.</translation>
    </message>
    <message>
        <source>The server cannot take the message now.</source>
        <translation>El servidor no puede aceptar el mensaje ahora.</translation>
    </message>
    <message>
        <source>Keep it in the outbox: the window closes and the next flush sends it. Or stay, and try again later.</source>
        <translation>Guardarlo en la bandeja de salida: la ventana se cierra y el próximo vaciado de la bandeja de salida lo envía. O quedarse e intentarlo más tarde.</translation>
    </message>
    <message>
        <source>Keep in the outbox</source>
        <translation>Guardar en la bandeja de salida</translation>
    </message>
    <message>
        <source>Stay</source>
        <translation>Quedarse</translation>
    </message>
    <message>
        <source>The message went to %1; not to:</source>
        <translation>El mensaje llegó a %1; no a:</translation>
    </message>
    <message>
        <source>Kept in the outbox as %1: the next flush sends it.</source>
        <translation>Guardado en la bandeja de salida como %1: el próximo vaciado de la bandeja de salida lo envía.</translation>
    </message>
    <message>
        <source>The flush logs in with the remembered password: remember it in the account dialog.</source>
        <translation>El vaciado de la bandeja de salida se autentica con la contraseña recordada: recuérdela en el diálogo de la cuenta.</translation>
    </message>
    <message>
        <source>The draft could not be saved: %1.</source>
        <translation>No se pudo guardar el borrador: %1.</translation>
    </message>
    <message>
        <source>The outbox could not be flushed: %1 did not start.</source>
        <translation>No se pudo vaciar la bandeja de salida: %1 no arrancó.</translation>
    </message>
    <message>
        <source>The settings of this session cannot be saved.</source>
        <translation>No se puede guardar la configuración de esta sesión.</translation>
    </message>
    <message>
        <source>Close without saving</source>
        <translation>Cerrar sin guardar</translation>
    </message>
    <message>
        <source>Unknown exception.</source>
        <translation>Excepción desconocida.</translation>
    </message>
    <message>
        <source>Passphrase of the key %1:</source>
        <translation>Frase de contraseña de la clave %1:</translation>
    </message>
    <message>
        <source>No passphrase given: nothing was sent.</source>
        <translation>No se dio ninguna frase de contraseña: no se envió nada.</translation>
    </message>
</context>
<context>
    <name>app::AccountDialog</name>
    <message>
        <source>remembered; type to replace it</source>
        <translation>recordada; escriba otra para sustituirla</translation>
    </message>
    <message>
        <source>kept with the sign-in; type to replace it</source>
        <translation>guardado con el inicio de sesión; escriba otro para sustituirlo</translation>
    </message>
    <message>
        <source>Client certificate</source>
        <translation>Certificado de cliente</translation>
    </message>
    <message>
        <source>PEM certificates (*.pem *.crt *.cer)</source>
        <translation>Certificados PEM (*.pem *.crt *.cer)</translation>
    </message>
    <message>
        <source>Private key</source>
        <translation>Clave privada</translation>
    </message>
    <message>
        <source>PEM keys (*.pem *.key)</source>
        <translation>Claves PEM (*.pem *.key)</translation>
    </message>
    <message>
        <source>Choose the file of your client certificate.</source>
        <translation>Elija el archivo de su certificado de cliente.</translation>
    </message>
    <message>
        <source>%1 cannot be read: %2.</source>
        <translation>No se puede leer %1: %2.</translation>
    </message>
    <message>
        <source>Cannot sign in: %1.</source>
        <translation>No se puede iniciar sesión: %1.</translation>
    </message>
    <message>
        <source>Waiting for the browser: sign in there, then come back here.</source>
        <translation>Esperando al navegador: inicie sesión allí y luego vuelva aquí.</translation>
    </message>
    <message>
        <source>the provider granted no refresh token (is offline access in the scope?)</source>
        <translation>el proveedor no concedió ningún token de actualización (¿está el acceso sin conexión en el alcance?)</translation>
    </message>
    <message>
        <source>Signed in. The sign-in is kept in the desktop&apos;s secret store when you click OK.</source>
        <translation>Sesión iniciada. El inicio de sesión se guarda en el depósito de claves del escritorio cuando pulse Aceptar.</translation>
    </message>
    <message>
        <source>Not signed in: %1.</source>
        <translation>Sesión no iniciada: %1.</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Todos los archivos (*)</translation>
    </message>
    <message>
        <source>the certificate&apos;s</source>
        <translation>el del certificado</translation>
    </message>
    <message>
        <source>%1 cannot be used: %2.</source>
        <translation>No se puede usar %1: %2.</translation>
    </message>
    <message>
        <source>Trusted certificates</source>
        <translation>Certificados de confianza</translation>
    </message>
    <message>
        <source>Plain connection, then STARTTLS before anything else; usual on port 587.</source>
        <translation>Conexión sin cifrar y luego STARTTLS antes que nada; habitual en el puerto 587.</translation>
    </message>
    <message>
        <source>TLS from the first byte; usual on port 465.</source>
        <translation>TLS desde el primer byte; habitual en el puerto 465.</translation>
    </message>
    <message>
        <source>No encryption and no login: a password never goes out unencrypted.</source>
        <translation>Sin cifrado y sin autenticación: una contraseña nunca sale sin cifrar.</translation>
    </message>
    <message>
        <source> Suggested for port %1.</source>
        <translation> Recomendado para el puerto %1.</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Sends a very short e-mail through an SMTP server, then ends.
The settings are kept in %1; see ostrel-vorbel(1).</source>
        <translation>Envía un correo muy breve a través de un servidor SMTP y termina.
La configuración se guarda en %1; véase ostrel-vorbel(1).</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;; see --help</source>
        <translation>argumento inesperado «%1»; véase --help</translation>
    </message>
</context>
</TS>
