<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>AccountDialog</name>
    <message>
        <source>Mail account</source>
        <translation>Conta de e-mail</translation>
    </message>
    <message>
        <source>&amp;Security:</source>
        <translation>&amp;Segurança:</translation>
    </message>
    <message>
        <source>How the connection to the mail server is protected</source>
        <translation>Como a conexão com o servidor de e-mail é protegida</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>Segurança</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Nenhuma</translation>
    </message>
    <message>
        <source>Sign-&amp;in:</source>
        <translation>&amp;Login:</translation>
    </message>
    <message>
        <source>How you prove to the server who you are</source>
        <translation>Como você prova ao servidor quem você é</translation>
    </message>
    <message>
        <source>Sign-in</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Senha</translation>
    </message>
    <message>
        <source>Client certificate</source>
        <translation>Certificado de cliente</translation>
    </message>
    <message>
        <source>&amp;Login name at the server:</source>
        <translation>&amp;Usuário no servidor:</translation>
    </message>
    <message>
        <source>The name you log in with at the mail server; empty: no login</source>
        <translation>O nome com que você se autentica no servidor de e-mail; vazio: sem autenticação</translation>
    </message>
    <message>
        <source>Login name at the server</source>
        <translation>Usuário no servidor</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>S&amp;enha:</translation>
    </message>
    <message>
        <source>Used for the next send; empty: asked for when you connect</source>
        <translation>Usada no próximo envio; vazio: pedida ao conectar</translation>
    </message>
    <message>
        <source>Keep the password in the desktop&apos;s secret store, never in the settings file</source>
        <translation>Guardar a senha no chaveiro da área de trabalho, nunca no arquivo de configurações</translation>
    </message>
    <message>
        <source>Remember password</source>
        <translation>Lembrar a senha</translation>
    </message>
    <message>
        <source>&amp;Remember password</source>
        <translation>&amp;Lembrar a senha</translation>
    </message>
    <message>
        <source>Pro&amp;vider:</source>
        <translation>&amp;Provedor:</translation>
    </message>
    <message>
        <source>Who issues the OAuth 2.0 tokens: Google and Microsoft are filled in; another provider needs its addresses</source>
        <translation>Quem emite os tokens OAuth 2.0: Google e Microsoft já vêm preenchidos; outro provedor precisa dos seus endereços</translation>
    </message>
    <message>
        <source>Provider</source>
        <translation>Provedor</translation>
    </message>
    <message>
        <source>Other provider</source>
        <translation>Outro provedor</translation>
    </message>
    <message>
        <source>&amp;Client ID:</source>
        <translation>ID do &amp;cliente:</translation>
    </message>
    <message>
        <source>The client ID you registered this program under at the provider</source>
        <translation>O ID do cliente com que você registrou este programa no provedor</translation>
    </message>
    <message>
        <source>Client ID</source>
        <translation>ID do cliente</translation>
    </message>
    <message>
        <source>Client s&amp;ecret:</source>
        <translation>Segre&amp;do do cliente:</translation>
    </message>
    <message>
        <source>The client secret the provider gave with the client ID, if it gave one; kept in the secret store</source>
        <translation>O segredo do cliente que o provedor deu com o ID do cliente, se deu algum; guardado no chaveiro</translation>
    </message>
    <message>
        <source>Client secret</source>
        <translation>Segredo do cliente</translation>
    </message>
    <message>
        <source>&amp;Authorization URL:</source>
        <translation>URL de &amp;autorização:</translation>
    </message>
    <message>
        <source>The provider&apos;s authorization endpoint, opened in your browser</source>
        <translation>O endpoint de autorização do provedor, aberto no seu navegador</translation>
    </message>
    <message>
        <source>Authorization URL</source>
        <translation>URL de autorização</translation>
    </message>
    <message>
        <source>To&amp;ken URL:</source>
        <translation>URL do to&amp;ken:</translation>
    </message>
    <message>
        <source>The provider&apos;s token endpoint</source>
        <translation>O endpoint de tokens do provedor</translation>
    </message>
    <message>
        <source>Token URL</source>
        <translation>URL do token</translation>
    </message>
    <message>
        <source>Sc&amp;ope:</source>
        <translation>Esc&amp;opo:</translation>
    </message>
    <message>
        <source>What the token may do: the scope that lets it send mail</source>
        <translation>O que o token pode fazer: o escopo que permite enviar e-mail</translation>
    </message>
    <message>
        <source>Scope</source>
        <translation>Escopo</translation>
    </message>
    <message>
        <source>Opens the provider&apos;s sign-in page in your browser; the refresh token it grants goes to the secret store</source>
        <translation>Abre a página de login do provedor no seu navegador; o token de atualização concedido vai para o chaveiro</translation>
    </message>
    <message>
        <source>Sign in with the browser</source>
        <translation>Fazer login no navegador</translation>
    </message>
    <message>
        <source>Sign in with the bro&amp;wser...</source>
        <translation>Fazer login no &amp;navegador…</translation>
    </message>
    <message>
        <source>Sign-in status</source>
        <translation>Situação do login</translation>
    </message>
    <message>
        <source>Client certi&amp;ficate:</source>
        <translation>Certi&amp;ficado de cliente:</translation>
    </message>
    <message>
        <source>The PEM file of your client certificate, which the server logs you in by</source>
        <translation>O arquivo PEM do seu certificado de cliente, com o qual o servidor autentica você</translation>
    </message>
    <message>
        <source>Client certificate file</source>
        <translation>Arquivo do certificado de cliente</translation>
    </message>
    <message>
        <source>Choose the client certificate file</source>
        <translation>Escolher o arquivo do certificado de cliente</translation>
    </message>
    <message>
        <source>Opens a file chooser for the client certificate</source>
        <translation>Abre um seletor de arquivos para o certificado de cliente</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>Procurar…</translation>
    </message>
    <message>
        <source>Certificate&apos;s ke&amp;y:</source>
        <translation>C&amp;have do certificado:</translation>
    </message>
    <message>
        <source>The PEM file of the certificate&apos;s private key; empty: the certificate file holds it. A key under a passphrase is asked for when you connect</source>
        <translation>O arquivo PEM da chave privada do certificado; vazio: o arquivo do certificado a contém. A frase secreta de uma chave protegida é pedida ao conectar</translation>
    </message>
    <message>
        <source>Private key file</source>
        <translation>Arquivo da chave privada</translation>
    </message>
    <message>
        <source>Choose the private key file</source>
        <translation>Escolher o arquivo da chave privada</translation>
    </message>
    <message>
        <source>Opens a file chooser for the certificate&apos;s private key</source>
        <translation>Abre um seletor de arquivos para a chave privada do certificado</translation>
    </message>
    <message>
        <source>&amp;Trusted certificates:</source>
        <translation>Cer&amp;tificados confiáveis:</translation>
    </message>
    <message>
        <source>A file of PEM certificates to trust besides the system&apos;s, for a server with a private certificate authority; empty: the system&apos;s only</source>
        <translation>Um arquivo de certificados PEM em que confiar além dos do sistema, para um servidor com autoridade certificadora própria; vazio: só os do sistema</translation>
    </message>
    <message>
        <source>Trusted certificate file</source>
        <translation>Arquivo de certificados confiáveis</translation>
    </message>
    <message>
        <source>Choose the file of trusted certificates</source>
        <translation>Escolher o arquivo de certificados confiáveis</translation>
    </message>
    <message>
        <source>Choose the trusted certificate file</source>
        <translation>Escolher o arquivo de certificados confiáveis</translation>
    </message>
    <message>
        <source>Opens a file chooser for the file of trusted certificates</source>
        <translation>Abre um seletor de arquivos para o arquivo de certificados confiáveis</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>P&amp;rocurar…</translation>
    </message>
    <message>
        <source>Problem with the certificate file</source>
        <translation>Problema com o arquivo de certificados</translation>
    </message>
    <message>
        <source>What the security does</source>
        <translation>O que a segurança escolhida faz</translation>
    </message>
    <message>
        <source>Dialog buttons</source>
        <translation>Botões do diálogo</translation>
    </message>
</context>
<context>
    <name>ErrorBox</name>
    <message>
        <source>SMTP component already connected</source>
        <translation>O componente SMTP já está conectado</translation>
    </message>
    <message>
        <source>SMTP component not connected</source>
        <translation>O componente SMTP não está conectado</translation>
    </message>
    <message>
        <source>SMTP not ready</source>
        <translation>O SMTP não está pronto</translation>
    </message>
    <message>
        <source>SMTP not ready: a message is being sent</source>
        <translation>O SMTP não está pronto: uma mensagem está sendo enviada</translation>
    </message>
    <message>
        <source>RcptName list is empty</source>
        <translation>A lista de destinatários está vazia</translation>
    </message>
    <message>
        <source>Unable to write to %1</source>
        <translation>Não é possível gravar em %1</translation>
    </message>
    <message>
        <source>File not found &apos;%1&apos;</source>
        <translation>Arquivo não encontrado: &quot;%1&quot;</translation>
    </message>
</context>
<context>
    <name>OAuth</name>
    <message>
        <source>the provider refused: %1</source>
        <translation>o provedor recusou: %1</translation>
    </message>
    <message>
        <source>the provider could not be reached: %1</source>
        <translation>não foi possível contatar o provedor: %1</translation>
    </message>
    <message>
        <source>the provider&apos;s token endpoint answered HTTP %1 without a token</source>
        <translation>o endpoint de tokens do provedor respondeu HTTP %1 sem token</translation>
    </message>
    <message>
        <source>no authorization URL</source>
        <translation>nenhuma URL de autorização</translation>
    </message>
    <message>
        <source>the authorization URL is no URL</source>
        <translation>a URL de autorização não é uma URL</translation>
    </message>
    <message>
        <source>the authorization URL must be an https URL</source>
        <translation>a URL de autorização deve ser uma URL https</translation>
    </message>
    <message>
        <source>no token URL</source>
        <translation>nenhuma URL do token</translation>
    </message>
    <message>
        <source>the token URL is no URL</source>
        <translation>a URL do token não é uma URL</translation>
    </message>
    <message>
        <source>the token URL must be an https URL</source>
        <translation>a URL do token deve ser uma URL https</translation>
    </message>
    <message>
        <source>no client ID: register this program with the provider and enter the client ID it gives</source>
        <translation>nenhum ID do cliente: registre este programa no provedor e digite o ID do cliente que ele fornecer</translation>
    </message>
    <message>
        <source>no port on 127.0.0.1 to wait for the browser on</source>
        <translation>nenhuma porta livre em 127.0.0.1 para aguardar o navegador</translation>
    </message>
    <message>
        <source>Signed in. You may close this page and go back to Ostrel Vorbel.</source>
        <translation>Login feito. Você pode fechar esta página e voltar ao Ostrel Vorbel.</translation>
    </message>
    <message>
        <source>no browser could be started</source>
        <translation>não foi possível abrir nenhum navegador</translation>
    </message>
    <message>
        <source>the sign-in was refused: %1</source>
        <translation>o login foi recusado: %1</translation>
    </message>
</context>
<context>
    <name>SecretStore</name>
    <message>
        <source>the secret store is locked or refused access</source>
        <translation>o chaveiro está bloqueado ou recusou o acesso</translation>
    </message>
    <message>
        <source>no secret store is running on this desktop</source>
        <translation>nenhum chaveiro está em execução nesta área de trabalho</translation>
    </message>
    <message>
        <source>the secret store cannot be reached</source>
        <translation>não é possível acessar o chaveiro</translation>
    </message>
</context>
<context>
    <name>Tmform</name>
    <message>
        <source>Message and server fields</source>
        <translation>Campos da mensagem e do servidor</translation>
    </message>
    <message>
        <source>Recipients</source>
        <translation>Destinatários</translation>
    </message>
    <message>
        <source>Addressee; separate several addresses with semicolons</source>
        <translation>Destinatário; separe vários endereços com ponto e vírgula</translation>
    </message>
    <message>
        <source>Addressee</source>
        <translation>Destinatário</translation>
    </message>
    <message>
        <source>Sender address</source>
        <translation>Endereço do remetente</translation>
    </message>
    <message>
        <source>Author&apos;s EMail</source>
        <translation>E-mail do remetente</translation>
    </message>
    <message>
        <source>Name sent to the server in the greeting</source>
        <translation>Nome enviado ao servidor na saudação</translation>
    </message>
    <message>
        <source>The name this computer gives the mail server in its greeting (HELO); the login is under Account</source>
        <translation>O nome que este computador informa ao servidor de e-mail na saudação (HELO); a autenticação fica em Conta</translation>
    </message>
    <message>
        <source>Setup</source>
        <translation>Ajustes</translation>
    </message>
    <message>
        <source>Shows the sender, subject, server, port and account fields</source>
        <translation>Mostra os campos de remetente, assunto, servidor, porta e conta</translation>
    </message>
    <message>
        <source>Mail server</source>
        <translation>Servidor de e-mail</translation>
    </message>
    <message>
        <source>SMTP mail server</source>
        <translation>Servidor de e-mail SMTP</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Conectar</translation>
    </message>
    <message>
        <source>Connect to the mail server and send the message</source>
        <translation>Conectar ao servidor de e-mail e enviar a mensagem</translation>
    </message>
    <message>
        <source>Connect to the mail server</source>
        <translation>Conectar ao servidor de e-mail</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Sair</translation>
    </message>
    <message>
        <source>Quit mail server</source>
        <translation>Sair do servidor de e-mail</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Assunto</translation>
    </message>
    <message>
        <source>Message subject</source>
        <translation>Assunto da mensagem</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Porta</translation>
    </message>
    <message>
        <source>Mail port</source>
        <translation>Porta do servidor de e-mail</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Conta</translation>
    </message>
    <message>
        <source>Security and login at the mail server</source>
        <translation>Segurança e autenticação no servidor de e-mail</translation>
    </message>
    <message>
        <source>Account...</source>
        <translation>Conta…</translation>
    </message>
    <message>
        <source>Mail</source>
        <translation>Enviar</translation>
    </message>
    <message>
        <source>MailFrom, RcptTo and Data combined</source>
        <translation>MAIL FROM, RCPT TO e DATA de uma vez</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Anular</translation>
    </message>
    <message>
        <source>Abort current operation and close</source>
        <translation>Anular a operação em andamento e fechar a conexão</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Mensagem</translation>
    </message>
    <message>
        <source>Enter the message text in this memo; at most 146 characters</source>
        <translation>Digite aqui o texto da mensagem; no máximo 146 caracteres</translation>
    </message>
    <message>
        <source>Enter the message text in this memo</source>
        <translation>Digite aqui o texto da mensagem</translation>
    </message>
    <message>
        <source>Status log</source>
        <translation>Registro de status</translation>
    </message>
    <message>
        <source>This memo shows info messages; new lines are read out</source>
        <translation>Aqui aparecem as mensagens informativas; as linhas novas são lidas em voz alta</translation>
    </message>
    <message>
        <source>This memo shows info messages</source>
        <translation>Aqui aparecem as mensagens informativas</translation>
    </message>
    <message>
        <source>Attached files</source>
        <translation>Arquivos anexados</translation>
    </message>
    <message>
        <source>Enter the attached file path, one per line</source>
        <translation>Caminhos dos arquivos anexados, um por linha</translation>
    </message>
    <message>
        <source>1 message waits in the outbox.</source>
        <translation>1 mensagem aguarda na caixa de saída.</translation>
    </message>
    <message numerus="yes">
        <source>%n messages wait in the outbox.</source>
        <translation>
            <numerusform>%n mensagem aguarda na caixa de saída.</numerusform>
            <numerusform>%n mensagens aguardam na caixa de saída.</numerusform>
        </translation>
    </message>
    <message>
        <source>The remembered password could not be removed</source>
        <translation>Não foi possível remover a senha lembrada</translation>
    </message>
    <message>
        <source>OAuth 2.0 sign-in: %1; open the account dialog. Nothing was sent.</source>
        <translation>Login OAuth 2.0: %1; abra o diálogo da conta. Nada foi enviado.</translation>
    </message>
    <message>
        <source>The secret store holds no usable sign-in for this account.</source>
        <translation>O chaveiro não tem nenhum login utilizável para esta conta.</translation>
    </message>
    <message>
        <source>This account has not signed in with OAuth 2.0 yet.</source>
        <translation>Esta conta ainda não fez login com OAuth 2.0.</translation>
    </message>
    <message>
        <source>The OAuth 2.0 sign-in could not be read</source>
        <translation>Não foi possível ler o login OAuth 2.0</translation>
    </message>
    <message>
        <source>Nothing was sent.</source>
        <translation>Nada foi enviado.</translation>
    </message>
    <message>
        <source>The OAuth 2.0 sign-in could not be renewed: %1.</source>
        <translation>Não foi possível renovar o login OAuth 2.0: %1.</translation>
    </message>
    <message>
        <source>The provider no longer accepts the sign-in of this account.</source>
        <translation>O provedor não aceita mais o login desta conta.</translation>
    </message>
    <message>
        <source>The OAuth 2.0 access token could not be renewed: %1. Nothing was sent.</source>
        <translation>Não foi possível renovar o token de acesso OAuth 2.0: %1. Nada foi enviado.</translation>
    </message>
    <message>
        <source>%1
Sign in again through the browser now?</source>
        <translation>%1
Fazer login de novo no navegador agora?</translation>
    </message>
    <message>
        <source>%1 Sign in again in the account dialog. Nothing was sent.</source>
        <translation>%1 Faça login de novo no diálogo da conta. Nada foi enviado.</translation>
    </message>
    <message>
        <source>Waiting for the sign-in in the browser.</source>
        <translation>Aguardando o login no navegador.</translation>
    </message>
    <message>
        <source>Not signed in: %1. Nothing was sent.</source>
        <translation>Login não feito: %1. Nada foi enviado.</translation>
    </message>
    <message>
        <source>no refresh token was granted</source>
        <translation>nenhum token de atualização foi concedido</translation>
    </message>
    <message>
        <source>The OAuth 2.0 sign-in was not kept</source>
        <translation>O login OAuth 2.0 não foi guardado</translation>
    </message>
    <message>
        <source>The server refused the remembered password; the one you type is remembered.</source>
        <translation>O servidor recusou a senha lembrada; a que você digitar será lembrada.</translation>
    </message>
    <message>
        <source>No password is remembered for this account yet.</source>
        <translation>Ainda não há senha lembrada para esta conta.</translation>
    </message>
    <message>
        <source>The password could not be read</source>
        <translation>Não foi possível ler a senha</translation>
    </message>
    <message>
        <source>The secret store could not be used: the password is kept for this send only.</source>
        <translation>Não foi possível usar o chaveiro: a senha vale só para este envio.</translation>
    </message>
    <message>
        <source>Password for %1 at %2:</source>
        <translation>Senha de %1 em %2:</translation>
    </message>
    <message>
        <source>No password given: nothing was sent.</source>
        <translation>Nenhuma senha informada: nada foi enviado.</translation>
    </message>
    <message>
        <source>The password was not remembered</source>
        <translation>A senha não foi lembrada</translation>
    </message>
    <message>
        <source>%1: %2.</source>
        <translation>%1: %2.</translation>
    </message>
    <message>
        <source>The server refused the remembered password: Abort, then Connect again to type it.</source>
        <translation>O servidor recusou a senha lembrada: Anular e depois Conectar de novo para digitá-la.</translation>
    </message>
    <message>
        <source>The server refused the OAuth 2.0 access token: Abort, then Connect again to renew it.</source>
        <translation>O servidor recusou o token de acesso OAuth 2.0: Anular e depois Conectar de novo para renová-lo.</translation>
    </message>
    <message>
        <source>The server cannot take the message now: it can wait in the outbox.</source>
        <translation>O servidor não pode aceitar a mensagem agora: ela pode aguardar na caixa de saída.</translation>
    </message>
    <message>
        <source>The server cannot take the message now.</source>
        <translation>O servidor não pode aceitar a mensagem agora.</translation>
    </message>
    <message>
        <source>Keep it in the outbox: the window closes and the next flush sends it. Or stay, and try again later.</source>
        <translation>Guardar na caixa de saída: a janela fecha e o próximo esvaziamento da caixa de saída a envia. Ou ficar e tentar de novo mais tarde.</translation>
    </message>
    <message>
        <source>Keep in the outbox</source>
        <translation>Guardar na caixa de saída</translation>
    </message>
    <message>
        <source>Stay</source>
        <translation>Ficar</translation>
    </message>
    <message>
        <source>The message went to %1; not to:</source>
        <translation>A mensagem foi para %1; não para:</translation>
    </message>
    <message>
        <source>Kept in the outbox as %1: the next flush sends it.</source>
        <translation>Guardada na caixa de saída como %1: o próximo esvaziamento da caixa de saída a envia.</translation>
    </message>
    <message>
        <source>The flush logs in with the remembered password: remember it in the account dialog.</source>
        <translation>O esvaziamento da caixa de saída se autentica com a senha lembrada: lembre-a no diálogo da conta.</translation>
    </message>
    <message>
        <source>The draft could not be saved: %1.</source>
        <translation>Não foi possível salvar o rascunho: %1.</translation>
    </message>
    <message>
        <source>The outbox could not be flushed: %1 did not start.</source>
        <translation>Não foi possível esvaziar a caixa de saída: %1 não iniciou.</translation>
    </message>
    <message>
        <source>The settings of this session cannot be saved.</source>
        <translation>Não é possível salvar as configurações desta sessão.</translation>
    </message>
    <message>
        <source>Close without saving</source>
        <translation>Fechar sem salvar</translation>
    </message>
    <message>
        <source>Unknown exception.</source>
        <translation>Exceção desconhecida.</translation>
    </message>
    <message>
        <source>Passphrase of the key %1:</source>
        <translation>Frase secreta da chave %1:</translation>
    </message>
    <message>
        <source>No passphrase given: nothing was sent.</source>
        <translation>Nenhuma frase secreta informada: nada foi enviado.</translation>
    </message>
</context>
<context>
    <name>app::AccountDialog</name>
    <message>
        <source>remembered; type to replace it</source>
        <translation>lembrada; digite outra para substituí-la</translation>
    </message>
    <message>
        <source>kept with the sign-in; type to replace it</source>
        <translation>guardado com o login; digite outro para substituí-lo</translation>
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
        <translation>Chave privada</translation>
    </message>
    <message>
        <source>PEM keys (*.pem *.key)</source>
        <translation>Chaves PEM (*.pem *.key)</translation>
    </message>
    <message>
        <source>Choose the file of your client certificate.</source>
        <translation>Escolha o arquivo do seu certificado de cliente.</translation>
    </message>
    <message>
        <source>%1 cannot be read: %2.</source>
        <translation>Não é possível ler %1: %2.</translation>
    </message>
    <message>
        <source>Cannot sign in: %1.</source>
        <translation>Não é possível fazer login: %1.</translation>
    </message>
    <message>
        <source>Waiting for the browser: sign in there, then come back here.</source>
        <translation>Aguardando o navegador: faça login lá e depois volte aqui.</translation>
    </message>
    <message>
        <source>the provider granted no refresh token (is offline access in the scope?)</source>
        <translation>o provedor não concedeu token de atualização (o acesso offline está no escopo?)</translation>
    </message>
    <message>
        <source>Signed in. The sign-in is kept in the desktop&apos;s secret store when you click OK.</source>
        <translation>Login feito. O login é guardado no chaveiro da área de trabalho quando você clicar em OK.</translation>
    </message>
    <message>
        <source>Not signed in: %1.</source>
        <translation>Login não feito: %1.</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Todos os arquivos (*)</translation>
    </message>
    <message>
        <source>the certificate&apos;s</source>
        <translation>o do certificado</translation>
    </message>
    <message>
        <source>%1 cannot be used: %2.</source>
        <translation>Não é possível usar %1: %2.</translation>
    </message>
    <message>
        <source>Trusted certificates</source>
        <translation>Certificados confiáveis</translation>
    </message>
    <message>
        <source>Plain connection, then STARTTLS before anything else; usual on port 587.</source>
        <translation>Conexão sem criptografia e depois STARTTLS antes de tudo; comum na porta 587.</translation>
    </message>
    <message>
        <source>TLS from the first byte; usual on port 465.</source>
        <translation>TLS desde o primeiro byte; comum na porta 465.</translation>
    </message>
    <message>
        <source>No encryption and no login: a password never goes out unencrypted.</source>
        <translation>Sem criptografia e sem autenticação: uma senha nunca sai sem criptografia.</translation>
    </message>
    <message>
        <source> Suggested for port %1.</source>
        <translation> Sugerido para a porta %1.</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Sends a very short e-mail through an SMTP server, then ends.
The settings are kept in %1; see ostrel-vorbel(1).</source>
        <translation>Envia um e-mail muito curto por um servidor SMTP e termina.
As configurações ficam em %1; veja ostrel-vorbel(1).</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;; see --help</source>
        <translation>argumento inesperado &quot;%1&quot;; veja --help</translation>
    </message>
</context>
</TS>
