<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>AccountDialog</name>
    <message>
        <source>Mail account</source>
        <translation>Compte de messagerie</translation>
    </message>
    <message>
        <source>&amp;Security:</source>
        <translation>&amp;Sécurité&#xa0;:</translation>
    </message>
    <message>
        <source>How the connection to the mail server is protected</source>
        <translation>Comment la connexion au serveur de messagerie est protégée</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>Sécurité</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Aucune</translation>
    </message>
    <message>
        <source>Sign-&amp;in:</source>
        <translation>&amp;Identification&#xa0;:</translation>
    </message>
    <message>
        <source>How you prove to the server who you are</source>
        <translation>Comment vous prouvez au serveur qui vous êtes</translation>
    </message>
    <message>
        <source>Sign-in</source>
        <translation>Identification</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message>
        <source>Client certificate</source>
        <translation>Certificat client</translation>
    </message>
    <message>
        <source>&amp;Login name at the server:</source>
        <translation>Identifiant sur le ser&amp;veur&#xa0;:</translation>
    </message>
    <message>
        <source>The name you log in with at the mail server; empty: no login</source>
        <translation>Le nom avec lequel vous vous authentifiez sur le serveur de messagerie&#xa0;; vide&#xa0;: pas d&apos;authentification</translation>
    </message>
    <message>
        <source>Login name at the server</source>
        <translation>Identifiant sur le serveur</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>&amp;Mot de passe&#xa0;:</translation>
    </message>
    <message>
        <source>Used for the next send; empty: asked for when you connect</source>
        <translation>Utilisé pour le prochain envoi&#xa0;; vide&#xa0;: demandé à la connexion</translation>
    </message>
    <message>
        <source>Keep the password in the desktop&apos;s secret store, never in the settings file</source>
        <translation>Garder le mot de passe dans le trousseau du bureau, jamais dans le fichier de réglages</translation>
    </message>
    <message>
        <source>Remember password</source>
        <translation>Retenir le mot de passe</translation>
    </message>
    <message>
        <source>&amp;Remember password</source>
        <translation>&amp;Retenir le mot de passe</translation>
    </message>
    <message>
        <source>Pro&amp;vider:</source>
        <translation>&amp;Fournisseur&#xa0;:</translation>
    </message>
    <message>
        <source>Who issues the OAuth 2.0 tokens: Google and Microsoft are filled in; another provider needs its addresses</source>
        <translation>Qui délivre les jetons OAuth 2.0&#xa0;: Google et Microsoft sont préremplis&#xa0;; un autre fournisseur demande ses adresses</translation>
    </message>
    <message>
        <source>Provider</source>
        <translation>Fournisseur</translation>
    </message>
    <message>
        <source>Other provider</source>
        <translation>Autre fournisseur</translation>
    </message>
    <message>
        <source>&amp;Client ID:</source>
        <translation>ID &amp;client&#xa0;:</translation>
    </message>
    <message>
        <source>The client ID you registered this program under at the provider</source>
        <translation>L&apos;ID client sous lequel vous avez enregistré ce programme auprès du fournisseur</translation>
    </message>
    <message>
        <source>Client ID</source>
        <translation>ID client</translation>
    </message>
    <message>
        <source>Client s&amp;ecret:</source>
        <translation>S&amp;ecret client&#xa0;:</translation>
    </message>
    <message>
        <source>The client secret the provider gave with the client ID, if it gave one; kept in the secret store</source>
        <translation>Le secret client fourni avec l&apos;ID client, s&apos;il y en a un&#xa0;; gardé dans le trousseau</translation>
    </message>
    <message>
        <source>Client secret</source>
        <translation>Secret client</translation>
    </message>
    <message>
        <source>&amp;Authorization URL:</source>
        <translation>URL d&apos;&amp;autorisation&#xa0;:</translation>
    </message>
    <message>
        <source>The provider&apos;s authorization endpoint, opened in your browser</source>
        <translation>Le point d&apos;autorisation du fournisseur, ouvert dans votre navigateur</translation>
    </message>
    <message>
        <source>Authorization URL</source>
        <translation>URL d&apos;autorisation</translation>
    </message>
    <message>
        <source>To&amp;ken URL:</source>
        <translation>URL du &amp;jeton&#xa0;:</translation>
    </message>
    <message>
        <source>The provider&apos;s token endpoint</source>
        <translation>Le point de délivrance des jetons du fournisseur</translation>
    </message>
    <message>
        <source>Token URL</source>
        <translation>URL du jeton</translation>
    </message>
    <message>
        <source>Sc&amp;ope:</source>
        <translation>&amp;Portée&#xa0;:</translation>
    </message>
    <message>
        <source>What the token may do: the scope that lets it send mail</source>
        <translation>Ce que le jeton peut faire&#xa0;: la portée qui lui permet d&apos;envoyer du courrier</translation>
    </message>
    <message>
        <source>Scope</source>
        <translation>Portée</translation>
    </message>
    <message>
        <source>Opens the provider&apos;s sign-in page in your browser; the refresh token it grants goes to the secret store</source>
        <translation>Ouvre la page d&apos;identification du fournisseur dans votre navigateur&#xa0;; le jeton d&apos;actualisation accordé va dans le trousseau</translation>
    </message>
    <message>
        <source>Sign in with the browser</source>
        <translation>S&apos;identifier dans le navigateur</translation>
    </message>
    <message>
        <source>Sign in with the bro&amp;wser...</source>
        <translation>S&apos;identifier dans le &amp;navigateur…</translation>
    </message>
    <message>
        <source>Sign-in status</source>
        <translation>État de l&apos;identification</translation>
    </message>
    <message>
        <source>Client certi&amp;ficate:</source>
        <translation>Cer&amp;tificat client&#xa0;:</translation>
    </message>
    <message>
        <source>The PEM file of your client certificate, which the server logs you in by</source>
        <translation>Le fichier PEM de votre certificat client, par lequel le serveur vous authentifie</translation>
    </message>
    <message>
        <source>Client certificate file</source>
        <translation>Fichier du certificat client</translation>
    </message>
    <message>
        <source>Choose the client certificate file</source>
        <translation>Choisir le fichier du certificat client</translation>
    </message>
    <message>
        <source>Opens a file chooser for the client certificate</source>
        <translation>Ouvre un sélecteur de fichier pour le certificat client</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>Parcourir…</translation>
    </message>
    <message>
        <source>Certificate&apos;s ke&amp;y:</source>
        <translation>C&amp;lé du certificat&#xa0;:</translation>
    </message>
    <message>
        <source>The PEM file of the certificate&apos;s private key; empty: the certificate file holds it. A key under a passphrase is asked for when you connect</source>
        <translation>Le fichier PEM de la clé privée du certificat&#xa0;; vide&#xa0;: le fichier du certificat la contient. La phrase secrète d&apos;une clé protégée est demandée à la connexion</translation>
    </message>
    <message>
        <source>Private key file</source>
        <translation>Fichier de la clé privée</translation>
    </message>
    <message>
        <source>Choose the private key file</source>
        <translation>Choisir le fichier de la clé privée</translation>
    </message>
    <message>
        <source>Opens a file chooser for the certificate&apos;s private key</source>
        <translation>Ouvre un sélecteur de fichier pour la clé privée du certificat</translation>
    </message>
    <message>
        <source>&amp;Trusted certificates:</source>
        <translation>Certificats de c&amp;onfiance&#xa0;:</translation>
    </message>
    <message>
        <source>A file of PEM certificates to trust besides the system&apos;s, for a server with a private certificate authority; empty: the system&apos;s only</source>
        <translation>Un fichier de certificats PEM approuvés en plus de ceux du système, pour un serveur avec une autorité de certification privée&#xa0;; vide&#xa0;: ceux du système seulement</translation>
    </message>
    <message>
        <source>Trusted certificate file</source>
        <translation>Fichier des certificats de confiance</translation>
    </message>
    <message>
        <source>Choose the file of trusted certificates</source>
        <translation>Choisir le fichier des certificats de confiance</translation>
    </message>
    <message>
        <source>Choose the trusted certificate file</source>
        <translation>Choisir le fichier des certificats de confiance</translation>
    </message>
    <message>
        <source>Opens a file chooser for the file of trusted certificates</source>
        <translation>Ouvre un sélecteur de fichier pour le fichier des certificats de confiance</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>P&amp;arcourir…</translation>
    </message>
    <message>
        <source>Problem with the certificate file</source>
        <translation>Problème avec le fichier de certificats</translation>
    </message>
    <message>
        <source>What the security does</source>
        <translation>Ce que fait la sécurité choisie</translation>
    </message>
    <message>
        <source>Dialog buttons</source>
        <translation>Boutons de la boîte de dialogue</translation>
    </message>
</context>
<context>
    <name>ErrorBox</name>
    <message>
        <source>SMTP component already connected</source>
        <translation>Le composant SMTP est déjà connecté</translation>
    </message>
    <message>
        <source>SMTP component not connected</source>
        <translation>Le composant SMTP n&apos;est pas connecté</translation>
    </message>
    <message>
        <source>SMTP not ready</source>
        <translation>SMTP n&apos;est pas prêt</translation>
    </message>
    <message>
        <source>SMTP not ready: a message is being sent</source>
        <translation>SMTP n&apos;est pas prêt&#xa0;: un message est en cours d&apos;envoi</translation>
    </message>
    <message>
        <source>RcptName list is empty</source>
        <translation>La liste des destinataires est vide</translation>
    </message>
    <message>
        <source>Unable to write to %1</source>
        <translation>Impossible d&apos;écrire dans %1</translation>
    </message>
    <message>
        <source>File not found &apos;%1&apos;</source>
        <translation>Fichier introuvable&#xa0;: «&#xa0;%1&#xa0;»</translation>
    </message>
</context>
<context>
    <name>OAuth</name>
    <message>
        <source>the provider refused: %1</source>
        <translation>le fournisseur a refusé&#xa0;: %1</translation>
    </message>
    <message>
        <source>the provider could not be reached: %1</source>
        <translation>le fournisseur est injoignable&#xa0;: %1</translation>
    </message>
    <message>
        <source>the provider&apos;s token endpoint answered HTTP %1 without a token</source>
        <translation>le point de délivrance des jetons du fournisseur a répondu HTTP %1 sans jeton</translation>
    </message>
    <message>
        <source>no authorization URL</source>
        <translation>aucune URL d&apos;autorisation</translation>
    </message>
    <message>
        <source>the authorization URL is no URL</source>
        <translation>l&apos;URL d&apos;autorisation n&apos;est pas une URL</translation>
    </message>
    <message>
        <source>the authorization URL must be an https URL</source>
        <translation>l&apos;URL d&apos;autorisation doit être une URL https</translation>
    </message>
    <message>
        <source>no token URL</source>
        <translation>aucune URL de jeton</translation>
    </message>
    <message>
        <source>the token URL is no URL</source>
        <translation>l&apos;URL du jeton n&apos;est pas une URL</translation>
    </message>
    <message>
        <source>the token URL must be an https URL</source>
        <translation>l&apos;URL du jeton doit être une URL https</translation>
    </message>
    <message>
        <source>no client ID: register this program with the provider and enter the client ID it gives</source>
        <translation>aucun ID client&#xa0;: enregistrez ce programme auprès du fournisseur et saisissez l&apos;ID client qu&apos;il donne</translation>
    </message>
    <message>
        <source>no port on 127.0.0.1 to wait for the browser on</source>
        <translation>aucun port libre sur 127.0.0.1 pour attendre le navigateur</translation>
    </message>
    <message>
        <source>Signed in. You may close this page and go back to Ostrel Vorbel.</source>
        <translation>Identifié. Vous pouvez fermer cette page et revenir à Ostrel Vorbel.</translation>
    </message>
    <message>
        <source>no browser could be started</source>
        <translation>aucun navigateur n&apos;a pu être lancé</translation>
    </message>
    <message>
        <source>the sign-in was refused: %1</source>
        <translation>l&apos;identification a été refusée&#xa0;: %1</translation>
    </message>
</context>
<context>
    <name>SecretStore</name>
    <message>
        <source>the secret store is locked or refused access</source>
        <translation>le trousseau est verrouillé ou a refusé l&apos;accès</translation>
    </message>
    <message>
        <source>no secret store is running on this desktop</source>
        <translation>aucun trousseau ne fonctionne sur ce bureau</translation>
    </message>
    <message>
        <source>the secret store cannot be reached</source>
        <translation>le trousseau est injoignable</translation>
    </message>
</context>
<context>
    <name>Tmform</name>
    <message>
        <source>Message and server fields</source>
        <translation>Champs du message et du serveur</translation>
    </message>
    <message>
        <source>Recipients</source>
        <translation>Destinataires</translation>
    </message>
    <message>
        <source>Addressee; separate several addresses with semicolons</source>
        <translation>Destinataire&#xa0;; séparez plusieurs adresses par des points-virgules</translation>
    </message>
    <message>
        <source>Addressee</source>
        <translation>Destinataire</translation>
    </message>
    <message>
        <source>Sender address</source>
        <translation>Adresse de l&apos;expéditeur</translation>
    </message>
    <message>
        <source>Author&apos;s EMail</source>
        <translation>Courriel de l&apos;expéditeur</translation>
    </message>
    <message>
        <source>Name sent to the server in the greeting</source>
        <translation>Nom envoyé au serveur dans la salutation</translation>
    </message>
    <message>
        <source>The name this computer gives the mail server in its greeting (HELO); the login is under Account</source>
        <translation>Le nom que cet ordinateur donne au serveur de messagerie dans sa salutation (HELO)&#xa0;; l&apos;authentification se règle sous Compte</translation>
    </message>
    <message>
        <source>Setup</source>
        <translation>Régler</translation>
    </message>
    <message>
        <source>Shows the sender, subject, server, port and account fields</source>
        <translation>Affiche les champs expéditeur, objet, serveur, port et compte</translation>
    </message>
    <message>
        <source>Mail server</source>
        <translation>Serveur de messagerie</translation>
    </message>
    <message>
        <source>SMTP mail server</source>
        <translation>Serveur de messagerie SMTP</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Connexion</translation>
    </message>
    <message>
        <source>Connect to the mail server and send the message</source>
        <translation>Se connecter au serveur de messagerie et envoyer le message</translation>
    </message>
    <message>
        <source>Connect to the mail server</source>
        <translation>Se connecter au serveur de messagerie</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Quit mail server</source>
        <translation>Quitter le serveur de messagerie</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Objet</translation>
    </message>
    <message>
        <source>Message subject</source>
        <translation>Objet du message</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Mail port</source>
        <translation>Port du serveur de messagerie</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Compte</translation>
    </message>
    <message>
        <source>Security and login at the mail server</source>
        <translation>Sécurité et authentification sur le serveur de messagerie</translation>
    </message>
    <message>
        <source>Account...</source>
        <translation>Compte…</translation>
    </message>
    <message>
        <source>Mail</source>
        <translation>Envoi</translation>
    </message>
    <message>
        <source>MailFrom, RcptTo and Data combined</source>
        <translation>MAIL FROM, RCPT TO et DATA d&apos;un seul coup</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Abandon</translation>
    </message>
    <message>
        <source>Abort current operation and close</source>
        <translation>Abandonner l&apos;opération en cours et fermer la connexion</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Enter the message text in this memo; at most 146 characters</source>
        <translation>Saisissez ici le texte du message&#xa0;; 146 caractères au plus</translation>
    </message>
    <message>
        <source>Enter the message text in this memo</source>
        <translation>Saisissez ici le texte du message</translation>
    </message>
    <message>
        <source>Status log</source>
        <translation>Journal d&apos;état</translation>
    </message>
    <message>
        <source>This memo shows info messages; new lines are read out</source>
        <translation>Ici s&apos;affichent les messages d&apos;information&#xa0;; les nouvelles lignes sont lues à voix haute</translation>
    </message>
    <message>
        <source>This memo shows info messages</source>
        <translation>Ici s&apos;affichent les messages d&apos;information</translation>
    </message>
    <message>
        <source>Attached files</source>
        <translation>Fichiers joints</translation>
    </message>
    <message>
        <source>Enter the attached file path, one per line</source>
        <translation>Chemins des fichiers joints, un par ligne</translation>
    </message>
    <message>
        <source>1 message waits in the outbox.</source>
        <translation>1 message attend dans la boîte d&apos;envoi.</translation>
    </message>
    <message numerus="yes">
        <source>%n messages wait in the outbox.</source>
        <translation>
            <numerusform>%n message attend dans la boîte d&apos;envoi.</numerusform>
            <numerusform>%n messages attendent dans la boîte d&apos;envoi.</numerusform>
        </translation>
    </message>
    <message>
        <source>The remembered password could not be removed</source>
        <translation>Le mot de passe retenu n&apos;a pas pu être supprimé</translation>
    </message>
    <message>
        <source>OAuth 2.0 sign-in: %1; open the account dialog. Nothing was sent.</source>
        <translation>Identification OAuth 2.0&#xa0;: %1&#xa0;; ouvrez la boîte de dialogue du compte. Rien n&apos;a été envoyé.</translation>
    </message>
    <message>
        <source>The secret store holds no usable sign-in for this account.</source>
        <translation>Le trousseau ne contient aucune identification utilisable pour ce compte.</translation>
    </message>
    <message>
        <source>This account has not signed in with OAuth 2.0 yet.</source>
        <translation>Ce compte ne s&apos;est pas encore identifié avec OAuth 2.0.</translation>
    </message>
    <message>
        <source>The OAuth 2.0 sign-in could not be read</source>
        <translation>L&apos;identification OAuth 2.0 n&apos;a pas pu être lue</translation>
    </message>
    <message>
        <source>Nothing was sent.</source>
        <translation>Rien n&apos;a été envoyé.</translation>
    </message>
    <message>
        <source>The OAuth 2.0 sign-in could not be renewed: %1.</source>
        <translation>L&apos;identification OAuth 2.0 n&apos;a pas pu être renouvelée&#xa0;: %1.</translation>
    </message>
    <message>
        <source>The provider no longer accepts the sign-in of this account.</source>
        <translation>Le fournisseur n&apos;accepte plus l&apos;identification de ce compte.</translation>
    </message>
    <message>
        <source>The OAuth 2.0 access token could not be renewed: %1. Nothing was sent.</source>
        <translation>Le jeton d&apos;accès OAuth 2.0 n&apos;a pas pu être renouvelé&#xa0;: %1. Rien n&apos;a été envoyé.</translation>
    </message>
    <message>
        <source>%1
Sign in again through the browser now?</source>
        <translation>%1
Vous identifier à nouveau dans le navigateur maintenant&#xa0;?</translation>
    </message>
    <message>
        <source>%1 Sign in again in the account dialog. Nothing was sent.</source>
        <translation>%1 Identifiez-vous à nouveau dans la boîte de dialogue du compte. Rien n&apos;a été envoyé.</translation>
    </message>
    <message>
        <source>Waiting for the sign-in in the browser.</source>
        <translation>En attente de l&apos;identification dans le navigateur.</translation>
    </message>
    <message>
        <source>Not signed in: %1. Nothing was sent.</source>
        <translation>Non identifié&#xa0;: %1. Rien n&apos;a été envoyé.</translation>
    </message>
    <message>
        <source>no refresh token was granted</source>
        <translation>aucun jeton d&apos;actualisation n&apos;a été accordé</translation>
    </message>
    <message>
        <source>The OAuth 2.0 sign-in was not kept</source>
        <translation>L&apos;identification OAuth 2.0 n&apos;a pas été gardée</translation>
    </message>
    <message>
        <source>The server refused the remembered password; the one you type is remembered.</source>
        <translation>Le serveur a refusé le mot de passe retenu&#xa0;; celui que vous saisissez sera retenu.</translation>
    </message>
    <message>
        <source>No password is remembered for this account yet.</source>
        <translation>Aucun mot de passe n&apos;est encore retenu pour ce compte.</translation>
    </message>
    <message>
        <source>The password could not be read</source>
        <translation>Le mot de passe n&apos;a pas pu être lu</translation>
    </message>
    <message>
        <source>The secret store could not be used: the password is kept for this send only.</source>
        <translation>Le trousseau est inutilisable&#xa0;: le mot de passe ne sert que pour cet envoi.</translation>
    </message>
    <message>
        <source>Password for %1 at %2:</source>
        <translation>Mot de passe de %1 sur %2&#xa0;:</translation>
    </message>
    <message>
        <source>No password given: nothing was sent.</source>
        <translation>Aucun mot de passe saisi&#xa0;: rien n&apos;a été envoyé.</translation>
    </message>
    <message>
        <source>The password was not remembered</source>
        <translation>Le mot de passe n&apos;a pas été retenu</translation>
    </message>
    <message>
        <source>%1: %2.</source>
        <translation>%1&#xa0;: %2.</translation>
    </message>
    <message>
        <source>The server refused the remembered password: Abort, then Connect again to type it.</source>
        <translation>Le serveur a refusé le mot de passe retenu&#xa0;: Abandon, puis à nouveau Connexion pour le saisir.</translation>
    </message>
    <message>
        <source>The server refused the OAuth 2.0 access token: Abort, then Connect again to renew it.</source>
        <translation>Le serveur a refusé le jeton d&apos;accès OAuth 2.0&#xa0;: Abandon, puis à nouveau Connexion pour le renouveler.</translation>
    </message>
    <message>
        <source>The server cannot take the message now: it can wait in the outbox.</source>
        <translation>Le serveur ne peut pas prendre le message maintenant&#xa0;: il peut attendre dans la boîte d&apos;envoi.</translation>
    </message>
    <message>
        <source>The server cannot take the message now.</source>
        <translation>Le serveur ne peut pas prendre le message maintenant.</translation>
    </message>
    <message>
        <source>Keep it in the outbox: the window closes and the next flush sends it. Or stay, and try again later.</source>
        <translation>Le garder dans la boîte d&apos;envoi&#xa0;: la fenêtre se ferme et le prochain vidage de la boîte d&apos;envoi l&apos;envoie. Ou rester, et réessayer plus tard.</translation>
    </message>
    <message>
        <source>Keep in the outbox</source>
        <translation>Garder dans la boîte d&apos;envoi</translation>
    </message>
    <message>
        <source>Stay</source>
        <translation>Rester</translation>
    </message>
    <message>
        <source>The message went to %1; not to:</source>
        <translation>Le message est parti à %1&#xa0;; pas à&#xa0;:</translation>
    </message>
    <message>
        <source>Kept in the outbox as %1: the next flush sends it.</source>
        <translation>Gardé dans la boîte d&apos;envoi sous %1&#xa0;: le prochain vidage de la boîte d&apos;envoi l&apos;envoie.</translation>
    </message>
    <message>
        <source>The flush logs in with the remembered password: remember it in the account dialog.</source>
        <translation>Le vidage de la boîte d&apos;envoi s&apos;authentifie avec le mot de passe retenu&#xa0;: retenez-le dans la boîte de dialogue du compte.</translation>
    </message>
    <message>
        <source>The draft could not be saved: %1.</source>
        <translation>Le brouillon n&apos;a pas pu être enregistré&#xa0;: %1.</translation>
    </message>
    <message>
        <source>The outbox could not be flushed: %1 did not start.</source>
        <translation>La boîte d&apos;envoi n&apos;a pas pu être vidée&#xa0;: %1 n&apos;a pas démarré.</translation>
    </message>
    <message>
        <source>The settings of this session cannot be saved.</source>
        <translation>Les réglages de cette session ne peuvent pas être enregistrés.</translation>
    </message>
    <message>
        <source>Close without saving</source>
        <translation>Fermer sans enregistrer</translation>
    </message>
    <message>
        <source>Unknown exception.</source>
        <translation>Exception inconnue.</translation>
    </message>
    <message>
        <source>Passphrase of the key %1:</source>
        <translation>Phrase secrète de la clé %1&#xa0;:</translation>
    </message>
    <message>
        <source>No passphrase given: nothing was sent.</source>
        <translation>Aucune phrase secrète saisie&#xa0;: rien n&apos;a été envoyé.</translation>
    </message>
</context>
<context>
    <name>app::AccountDialog</name>
    <message>
        <source>remembered; type to replace it</source>
        <translation>retenu&#xa0;; saisissez-en un autre pour le remplacer</translation>
    </message>
    <message>
        <source>kept with the sign-in; type to replace it</source>
        <translation>gardé avec l&apos;identification&#xa0;; saisissez-en un autre pour le remplacer</translation>
    </message>
    <message>
        <source>Client certificate</source>
        <translation>Certificat client</translation>
    </message>
    <message>
        <source>PEM certificates (*.pem *.crt *.cer)</source>
        <translation>Certificats PEM (*.pem *.crt *.cer)</translation>
    </message>
    <message>
        <source>Private key</source>
        <translation>Clé privée</translation>
    </message>
    <message>
        <source>PEM keys (*.pem *.key)</source>
        <translation>Clés PEM (*.pem *.key)</translation>
    </message>
    <message>
        <source>Choose the file of your client certificate.</source>
        <translation>Choisissez le fichier de votre certificat client.</translation>
    </message>
    <message>
        <source>%1 cannot be read: %2.</source>
        <translation>Impossible de lire %1&#xa0;: %2.</translation>
    </message>
    <message>
        <source>Cannot sign in: %1.</source>
        <translation>Identification impossible&#xa0;: %1.</translation>
    </message>
    <message>
        <source>Waiting for the browser: sign in there, then come back here.</source>
        <translation>En attente du navigateur&#xa0;: identifiez-vous là-bas, puis revenez ici.</translation>
    </message>
    <message>
        <source>the provider granted no refresh token (is offline access in the scope?)</source>
        <translation>le fournisseur n&apos;a accordé aucun jeton d&apos;actualisation (l&apos;accès hors ligne est-il dans la portée&#xa0;?)</translation>
    </message>
    <message>
        <source>Signed in. The sign-in is kept in the desktop&apos;s secret store when you click OK.</source>
        <translation>Identifié. L&apos;identification sera gardée dans le trousseau du bureau quand vous cliquerez sur OK.</translation>
    </message>
    <message>
        <source>Not signed in: %1.</source>
        <translation>Non identifié&#xa0;: %1.</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Tous les fichiers (*)</translation>
    </message>
    <message>
        <source>the certificate&apos;s</source>
        <translation>celui du certificat</translation>
    </message>
    <message>
        <source>%1 cannot be used: %2.</source>
        <translation>Impossible d&apos;utiliser %1&#xa0;: %2.</translation>
    </message>
    <message>
        <source>Trusted certificates</source>
        <translation>Certificats de confiance</translation>
    </message>
    <message>
        <source>Plain connection, then STARTTLS before anything else; usual on port 587.</source>
        <translation>Connexion en clair, puis STARTTLS avant toute autre chose&#xa0;; habituel sur le port 587.</translation>
    </message>
    <message>
        <source>TLS from the first byte; usual on port 465.</source>
        <translation>TLS dès le premier octet&#xa0;; habituel sur le port 465.</translation>
    </message>
    <message>
        <source>No encryption and no login: a password never goes out unencrypted.</source>
        <translation>Ni chiffrement ni authentification&#xa0;: un mot de passe ne part jamais en clair.</translation>
    </message>
    <message>
        <source> Suggested for port %1.</source>
        <translation> Conseillé pour le port %1.</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Sends a very short e-mail through an SMTP server, then ends.
The settings are kept in %1; see ostrel-vorbel(1).</source>
        <translation>Envoie un courriel très court par un serveur SMTP, puis se termine.
Les réglages sont gardés dans %1&#xa0;; voir ostrel-vorbel(1).</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;; see --help</source>
        <translation>argument inattendu «&#xa0;%1&#xa0;»&#xa0;; voir --help</translation>
    </message>
</context>
</TS>
