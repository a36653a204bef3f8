<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>AccountDialog</name>
    <message>
        <source>Mail account</source>
        <translation>メールアカウント</translation>
    </message>
    <message>
        <source>&amp;Security:</source>
        <translation>セキュリティ(&amp;S):</translation>
    </message>
    <message>
        <source>How the connection to the mail server is protected</source>
        <translation>メールサーバーとの接続を保護する方法</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>セキュリティ</translation>
    </message>
    <message>
        <source>None</source>
        <translation>なし</translation>
    </message>
    <message>
        <source>Sign-&amp;in:</source>
        <translation>サインイン(&amp;I):</translation>
    </message>
    <message>
        <source>How you prove to the server who you are</source>
        <translation>サーバーに本人であることを証明する方法</translation>
    </message>
    <message>
        <source>Sign-in</source>
        <translation>サインイン</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>パスワード</translation>
    </message>
    <message>
        <source>Client certificate</source>
        <translation>クライアント証明書</translation>
    </message>
    <message>
        <source>&amp;Login name at the server:</source>
        <translation>サーバーのログイン名(&amp;L):</translation>
    </message>
    <message>
        <source>The name you log in with at the mail server; empty: no login</source>
        <translation>メールサーバーにログインするときの名前。空欄ならログインしません</translation>
    </message>
    <message>
        <source>Login name at the server</source>
        <translation>サーバーのログイン名</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>パスワード(&amp;P):</translation>
    </message>
    <message>
        <source>Used for the next send; empty: asked for when you connect</source>
        <translation>次の送信に使います。空欄なら接続時に尋ねます</translation>
    </message>
    <message>
        <source>Keep the password in the desktop&apos;s secret store, never in the settings file</source>
        <translation>パスワードはデスクトップのキーリングに保存し、設定ファイルには決して書きません</translation>
    </message>
    <message>
        <source>Remember password</source>
        <translation>パスワードを記憶</translation>
    </message>
    <message>
        <source>&amp;Remember password</source>
        <translation>パスワードを記憶(&amp;R)</translation>
    </message>
    <message>
        <source>Pro&amp;vider:</source>
        <translation>プロバイダー(&amp;V):</translation>
    </message>
    <message>
        <source>Who issues the OAuth 2.0 tokens: Google and Microsoft are filled in; another provider needs its addresses</source>
        <translation>OAuth 2.0 のトークンの発行元。Google と Microsoft は入力済みです。その他のプロバイダーにはそのアドレスが必要です</translation>
    </message>
    <message>
        <source>Provider</source>
        <translation>プロバイダー</translation>
    </message>
    <message>
        <source>Other provider</source>
        <translation>その他のプロバイダー</translation>
    </message>
    <message>
        <source>&amp;Client ID:</source>
        <translation>クライアント ID(&amp;C):</translation>
    </message>
    <message>
        <source>The client ID you registered this program under at the provider</source>
        <translation>このプログラムをプロバイダーに登録したときのクライアント ID</translation>
    </message>
    <message>
        <source>Client ID</source>
        <translation>クライアント ID</translation>
    </message>
    <message>
        <source>Client s&amp;ecret:</source>
        <translation>クライアントシークレット(&amp;E):</translation>
    </message>
    <message>
        <source>The client secret the provider gave with the client ID, if it gave one; kept in the secret store</source>
        <translation>プロバイダーがクライアント ID と一緒に発行したクライアントシークレット (ある場合)。キーリングに保存します</translation>
    </message>
    <message>
        <source>Client secret</source>
        <translation>クライアントシークレット</translation>
    </message>
    <message>
        <source>&amp;Authorization URL:</source>
        <translation>認可 URL(&amp;A):</translation>
    </message>
    <message>
        <source>The provider&apos;s authorization endpoint, opened in your browser</source>
        <translation>ブラウザーで開くプロバイダーの認可エンドポイント</translation>
    </message>
    <message>
        <source>Authorization URL</source>
        <translation>認可 URL</translation>
    </message>
    <message>
        <source>To&amp;ken URL:</source>
        <translation>トークン URL(&amp;K):</translation>
    </message>
    <message>
        <source>The provider&apos;s token endpoint</source>
        <translation>プロバイダーのトークンエンドポイント</translation>
    </message>
    <message>
        <source>Token URL</source>
        <translation>トークン URL</translation>
    </message>
    <message>
        <source>Sc&amp;ope:</source>
        <translation>スコープ(&amp;O):</translation>
    </message>
    <message>
        <source>What the token may do: the scope that lets it send mail</source>
        <translation>トークンに許す操作。メール送信を許可するスコープです</translation>
    </message>
    <message>
        <source>Scope</source>
        <translation>スコープ</translation>
    </message>
    <message>
        <source>Opens the provider&apos;s sign-in page in your browser; the refresh token it grants goes to the secret store</source>
        <translation>プロバイダーのサインインページをブラウザーで開きます。発行されたリフレッシュトークンはキーリングに保存します</translation>
    </message>
    <message>
        <source>Sign in with the browser</source>
        <translation>ブラウザーでサインイン</translation>
    </message>
    <message>
        <source>Sign in with the bro&amp;wser...</source>
        <translation>ブラウザーでサインイン(&amp;W)…</translation>
    </message>
    <message>
        <source>Sign-in status</source>
        <translation>サインインの状態</translation>
    </message>
    <message>
        <source>Client certi&amp;ficate:</source>
        <translation>クライアント証明書(&amp;F):</translation>
    </message>
    <message>
        <source>The PEM file of your client certificate, which the server logs you in by</source>
        <translation>サーバーがログインに使うクライアント証明書の PEM ファイル</translation>
    </message>
    <message>
        <source>Client certificate file</source>
        <translation>クライアント証明書ファイル</translation>
    </message>
    <message>
        <source>Choose the client certificate file</source>
        <translation>クライアント証明書ファイルを選択</translation>
    </message>
    <message>
        <source>Opens a file chooser for the client certificate</source>
        <translation>クライアント証明書のファイル選択ダイアログを開きます</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>参照…</translation>
    </message>
    <message>
        <source>Certificate&apos;s ke&amp;y:</source>
        <translation>証明書の鍵(&amp;Y):</translation>
    </message>
    <message>
        <source>The PEM file of the certificate&apos;s private key; empty: the certificate file holds it. A key under a passphrase is asked for when you connect</source>
        <translation>証明書の秘密鍵の PEM ファイル。空欄なら証明書ファイルに含まれています。パスフレーズ付きの鍵は接続時にパスフレーズを尋ねます</translation>
    </message>
    <message>
        <source>Private key file</source>
        <translation>秘密鍵ファイル</translation>
    </message>
    <message>
        <source>Choose the private key file</source>
        <translation>秘密鍵ファイルを選択</translation>
    </message>
    <message>
        <source>Opens a file chooser for the certificate&apos;s private key</source>
        <translation>証明書の秘密鍵のファイル選択ダイアログを開きます</translation>
    </message>
    <message>
        <source>&amp;Trusted certificates:</source>
        <translation>信頼する証明書(&amp;T):</translation>
    </message>
    <message>
        <source>A file of PEM certificates to trust besides the system&apos;s, for a server with a private certificate authority; empty: the system&apos;s only</source>
        <translation>システムの証明書に加えて信頼する PEM 証明書のファイル。独自の認証局を使うサーバー向けです。空欄ならシステムの証明書のみ</translation>
    </message>
    <message>
        <source>Trusted certificate file</source>
        <translation>信頼する証明書のファイル</translation>
    </message>
    <message>
        <source>Choose the file of trusted certificates</source>
        <translation>信頼する証明書のファイルを選択</translation>
    </message>
    <message>
        <source>Choose the trusted certificate file</source>
        <translation>信頼する証明書のファイルを選択</translation>
    </message>
    <message>
        <source>Opens a file chooser for the file of trusted certificates</source>
        <translation>信頼する証明書のファイル選択ダイアログを開きます</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>参照(&amp;B)…</translation>
    </message>
    <message>
        <source>Problem with the certificate file</source>
        <translation>証明書ファイルの問題</translation>
    </message>
    <message>
        <source>What the security does</source>
        <translation>選んだセキュリティの働き</translation>
    </message>
    <message>
        <source>Dialog buttons</source>
        <translation>ダイアログのボタン</translation>
    </message>
</context>
<context>
    <name>ErrorBox</name>
    <message>
        <source>SMTP component already connected</source>
        <translation>SMTP コンポーネントはすでに接続しています</translation>
    </message>
    <message>
        <source>SMTP component not connected</source>
        <translation>SMTP コンポーネントは接続していません</translation>
    </message>
    <message>
        <source>SMTP not ready</source>
        <translation>SMTP の準備ができていません</translation>
    </message>
    <message>
        <source>SMTP not ready: a message is being sent</source>
        <translation>SMTP の準備ができていません。メッセージを送信中です</translation>
    </message>
    <message>
        <source>RcptName list is empty</source>
        <translation>宛先の一覧が空です</translation>
    </message>
    <message>
        <source>Unable to write to %1</source>
        <translation>%1 に書き込めません</translation>
    </message>
    <message>
        <source>File not found &apos;%1&apos;</source>
        <translation>ファイル「%1」が見つかりません</translation>
    </message>
</context>
<context>
    <name>OAuth</name>
    <message>
        <source>the provider refused: %1</source>
        <translation>プロバイダーが拒否しました: %1</translation>
    </message>
    <message>
        <source>the provider could not be reached: %1</source>
        <translation>プロバイダーに接続できません: %1</translation>
    </message>
    <message>
        <source>the provider&apos;s token endpoint answered HTTP %1 without a token</source>
        <translation>プロバイダーのトークンエンドポイントがトークンなしで HTTP %1 を返しました</translation>
    </message>
    <message>
        <source>no authorization URL</source>
        <translation>認可 URL がありません</translation>
    </message>
    <message>
        <source>the authorization URL is no URL</source>
        <translation>認可 URL が URL になっていません</translation>
    </message>
    <message>
        <source>the authorization URL must be an https URL</source>
        <translation>認可 URL は https の URL でなければなりません</translation>
    </message>
    <message>
        <source>no token URL</source>
        <translation>トークン URL がありません</translation>
    </message>
    <message>
        <source>the token URL is no URL</source>
        <translation>トークン URL が URL になっていません</translation>
    </message>
    <message>
        <source>the token URL must be an https URL</source>
        <translation>トークン URL は https の URL でなければなりません</translation>
    </message>
    <message>
        <source>no client ID: register this program with the provider and enter the client ID it gives</source>
        <translation>クライアント ID がありません。このプログラムをプロバイダーに登録し、発行されたクライアント ID を入力してください</translation>
    </message>
    <message>
        <source>no port on 127.0.0.1 to wait for the browser on</source>
        <translation>ブラウザーを待つための空きポートが 127.0.0.1 にありません</translation>
    </message>
    <message>
        <source>Signed in. You may close this page and go back to Ostrel Vorbel.</source>
        <translation>サインインしました。このページを閉じて Ostrel Vorbel に戻ってください。</translation>
    </message>
    <message>
        <source>no browser could be started</source>
        <translation>ブラウザーを起動できませんでした</translation>
    </message>
    <message>
        <source>the sign-in was refused: %1</source>
        <translation>サインインが拒否されました: %1</translation>
    </message>
</context>
<context>
    <name>SecretStore</name>
    <message>
        <source>the secret store is locked or refused access</source>
        <translation>キーリングがロックされているか、アクセスを拒否しました</translation>
    </message>
    <message>
        <source>no secret store is running on this desktop</source>
        <translation>このデスクトップではキーリングが動いていません</translation>
    </message>
    <message>
        <source>the secret store cannot be reached</source>
        <translation>キーリングに接続できません</translation>
    </message>
</context>
<context>
    <name>Tmform</name>
    <message>
        <source>Message and server fields</source>
        <translation>メッセージとサーバーの欄</translation>
    </message>
    <message>
        <source>Recipients</source>
        <translation>宛先</translation>
    </message>
    <message>
        <source>Addressee; separate several addresses with semicolons</source>
        <translation>宛先。複数のアドレスはセミコロンで区切ります</translation>
    </message>
    <message>
        <source>Addressee</source>
        <translation>宛先</translation>
    </message>
    <message>
        <source>Sender address</source>
        <translation>差出人アドレス</translation>
    </message>
    <message>
        <source>Author&apos;s EMail</source>
        <translation>差出人のメールアドレス</translation>
    </message>
    <message>
        <source>Name sent to the server in the greeting</source>
        <translation>あいさつでサーバーに送る名前</translation>
    </message>
    <message>
        <source>The name this computer gives the mail server in its greeting (HELO); the login is under Account</source>
        <translation>このコンピューターがあいさつ (HELO) でメールサーバーに名乗る名前。ログインは「アカウント」で設定します</translation>
    </message>
    <message>
        <source>Setup</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>Shows the sender, subject, server, port and account fields</source>
        <translation>差出人、件名、サーバー、ポート、アカウントの欄を表示します</translation>
    </message>
    <message>
        <source>Mail server</source>
        <translation>メールサーバー</translation>
    </message>
    <message>
        <source>SMTP mail server</source>
        <translation>SMTP メールサーバー</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>接続</translation>
    </message>
    <message>
        <source>Connect to the mail server and send the message</source>
        <translation>メールサーバーに接続してメッセージを送信します</translation>
    </message>
    <message>
        <source>Connect to the mail server</source>
        <translation>メールサーバーに接続</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>Quit mail server</source>
        <translation>メールサーバーとの接続を終了</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>件名</translation>
    </message>
    <message>
        <source>Message subject</source>
        <translation>メッセージの件名</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>ポート</translation>
    </message>
    <message>
        <source>Mail port</source>
        <translation>メールのポート</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>アカウント</translation>
    </message>
    <message>
        <source>Security and login at the mail server</source>
        <translation>メールサーバーでのセキュリティとログイン</translation>
    </message>
    <message>
        <source>Account...</source>
        <translation>アカウント…</translation>
    </message>
    <message>
        <source>Mail</source>
        <translation>送信</translation>
    </message>
    <message>
        <source>MailFrom, RcptTo and Data combined</source>
        <translation>MAIL FROM、RCPT TO、DATA をまとめて実行</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>中止</translation>
    </message>
    <message>
        <source>Abort current operation and close</source>
        <translation>実行中の操作を中止して接続を閉じます</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>メッセージ</translation>
    </message>
    <message>
        <source>Enter the message text in this memo; at most 146 characters</source>
        <translation>ここにメッセージの本文を入力します。146 文字まで</translation>
    </message>
    <message>
        <source>Enter the message text in this memo</source>
        <translation>ここにメッセージの本文を入力します</translation>
    </message>
    <message>
        <source>Status log</source>
        <translation>状況ログ</translation>
    </message>
    <message>
        <source>This memo shows info messages; new lines are read out</source>
        <translation>ここに情報メッセージを表示します。新しい行は読み上げられます</translation>
    </message>
    <message>
        <source>This memo shows info messages</source>
        <translation>ここに情報メッセージを表示します</translation>
    </message>
    <message>
        <source>Attached files</source>
        <translation>添付ファイル</translation>
    </message>
    <message>
        <source>Enter the attached file path, one per line</source>
        <translation>添付ファイルのパスを 1 行に 1 つずつ入力します</translation>
    </message>
    <message>
        <source>1 message waits in the outbox.</source>
        <translation>送信トレイで 1 件のメッセージが待っています。</translation>
    </message>
    <message numerus="yes">
        <source>%n messages wait in the outbox.</source>
        <translation>
            <numerusform>送信トレイで %n 件のメッセージが待っています。</numerusform>
        </translation>
    </message>
    <message>
        <source>The remembered password could not be removed</source>
        <translation>記憶したパスワードを削除できませんでした</translation>
    </message>
    <message>
        <source>OAuth 2.0 sign-in: %1; open the account dialog. Nothing was sent.</source>
        <translation>OAuth 2.0 サインイン: %1。アカウントのダイアログを開いてください。何も送信していません。</translation>
    </message>
    <message>
        <source>The secret store holds no usable sign-in for this account.</source>
        <translation>キーリングにこのアカウントで使えるサインインがありません。</translation>
    </message>
    <message>
        <source>This account has not signed in with OAuth 2.0 yet.</source>
        <translation>このアカウントはまだ OAuth 2.0 でサインインしていません。</translation>
    </message>
    <message>
        <source>The OAuth 2.0 sign-in could not be read</source>
        <translation>OAuth 2.0 のサインインを読み込めませんでした</translation>
    </message>
    <message>
        <source>Nothing was sent.</source>
        <translation>何も送信していません。</translation>
    </message>
    <message>
        <source>The OAuth 2.0 sign-in could not be renewed: %1.</source>
        <translation>OAuth 2.0 のサインインを更新できませんでした: %1。</translation>
    </message>
    <message>
        <source>The provider no longer accepts the sign-in of this account.</source>
        <translation>プロバイダーはこのアカウントのサインインをもう受け付けません。</translation>
    </message>
    <message>
        <source>The OAuth 2.0 access token could not be renewed: %1. Nothing was sent.</source>
        <translation>OAuth 2.0 のアクセストークンを更新できませんでした: %1。何も送信していません。</translation>
    </message>
    <message>
        <source>%1
Sign in again through the browser now?</source>
        <translation>%1
今すぐブラウザーでサインインし直しますか?</translation>
    </message>
    <message>
        <source>%1 Sign in again in the account dialog. Nothing was sent.</source>
        <translation>%1 アカウントのダイアログでサインインし直してください。何も送信していません。</translation>
    </message>
    <message>
        <source>Waiting for the sign-in in the browser.</source>
        <translation>ブラウザーでのサインインを待っています。</translation>
    </message>
    <message>
        <source>Not signed in: %1. Nothing was sent.</source>
        <translation>サインインしていません: %1。何も送信していません。</translation>
    </message>
    <message>
        <source>no refresh token was granted</source>
        <translation>リフレッシュトークンが発行されませんでした</translation>
    </message>
    <message>
        <source>The OAuth 2.0 sign-in was not kept</source>
        <translation>OAuth 2.0 のサインインを保存できませんでした</translation>
    </message>
    <message>
        <source>The server refused the remembered password; the one you type is remembered.</source>
        <translation>サーバーが記憶したパスワードを拒否しました。入力したパスワードを記憶します。</translation>
    </message>
    <message>
        <source>No password is remembered for this account yet.</source>
        <translation>このアカウントのパスワードはまだ記憶していません。</translation>
    </message>
    <message>
        <source>The password could not be read</source>
        <translation>パスワードを読み込めませんでした</translation>
    </message>
    <message>
        <source>The secret store could not be used: the password is kept for this send only.</source>
        <translation>キーリングを使えませんでした。パスワードは今回の送信にだけ使います。</translation>
    </message>
    <message>
        <source>Password for %1 at %2:</source>
        <translation>%2 の %1 のパスワード:</translation>
    </message>
    <message>
        <source>No password given: nothing was sent.</source>
        <translation>パスワードが入力されませんでした。何も送信していません。</translation>
    </message>
    <message>
        <source>The password was not remembered</source>
        <translation>パスワードを記憶できませんでした</translation>
    </message>
    <message>
        <source>%1: %2.</source>
        <translation>%1: %2。</translation>
    </message>
    <message>
        <source>The server refused the remembered password: Abort, then Connect again to type it.</source>
        <translation>サーバーが記憶したパスワードを拒否しました。「中止」を押し、もう一度「接続」してパスワードを入力してください。</translation>
    </message>
    <message>
        <source>The server refused the OAuth 2.0 access token: Abort, then Connect again to renew it.</source>
        <translation>サーバーが OAuth 2.0 のアクセストークンを拒否しました。「中止」を押し、もう一度「接続」してトークンを更新してください。</translation>
    </message>
    <message>
        <source>The server cannot take the message now: it can wait in the outbox.</source>
        <translation>サーバーは今メッセージを受け取れません。送信トレイで待たせることができます。</translation>
    </message>
    <message>
        <source>The server cannot take the message now.</source>
        <translation>サーバーは今メッセージを受け取れません。</translation>
    </message>
    <message>
        <source>Keep it in the outbox: the window closes and the next flush sends it. Or stay, and try again later.</source>
        <translation>送信トレイに保存すると、ウィンドウを閉じ、次回の送信トレイの一括送信で送ります。このまま残って、あとでもう一度試すこともできます。</translation>
    </message>
    <message>
        <source>Keep in the outbox</source>
        <translation>送信トレイに保存</translation>
    </message>
    <message>
        <source>Stay</source>
        <translation>このまま残る</translation>
    </message>
    <message>
        <source>The message went to %1; not to:</source>
        <translation>メッセージは %1 に届きました。次の宛先には届いていません:</translation>
    </message>
    <message>
        <source>Kept in the outbox as %1: the next flush sends it.</source>
        <translation>送信トレイに %1 として保存しました。次回の送信トレイの一括送信で送ります。</translation>
    </message>
    <message>
        <source>The flush logs in with the remembered password: remember it in the account dialog.</source>
        <translation>送信トレイの一括送信は記憶したパスワードでログインします。アカウントのダイアログでパスワードを記憶してください。</translation>
    </message>
    <message>
        <source>The draft could not be saved: %1.</source>
        <translation>下書きを保存できませんでした: %1。</translation>
    </message>
    <message>
        <source>The outbox could not be flushed: %1 did not start.</source>
        <translation>送信トレイを一括送信できませんでした: %1 が起動しませんでした。</translation>
    </message>
    <message>
        <source>The settings of this session cannot be saved.</source>
        <translation>このセッションの設定を保存できません。</translation>
    </message>
    <message>
        <source>Close without saving</source>
        <translation>保存せずに閉じる</translation>
    </message>
    <message>
        <source>Unknown exception.</source>
        <translation>不明な例外です。</translation>
    </message>
    <message>
        <source>Passphrase of the key %1:</source>
        <translation>鍵 %1 のパスフレーズ:</translation>
    </message>
    <message>
        <source>No passphrase given: nothing was sent.</source>
        <translation>パスフレーズが入力されませんでした。何も送信していません。</translation>
    </message>
</context>
<context>
    <name>app::AccountDialog</name>
    <message>
        <source>remembered; type to replace it</source>
        <translation>記憶済み。入力すると置き換えます</translation>
    </message>
    <message>
        <source>kept with the sign-in; type to replace it</source>
        <translation>サインインと一緒に保存済み。入力すると置き換えます</translation>
    </message>
    <message>
        <source>Client certificate</source>
        <translation>クライアント証明書</translation>
    </message>
    <message>
        <source>PEM certificates (*.pem *.crt *.cer)</source>
        <translation>PEM 証明書 (*.pem *.crt *.cer)</translation>
    </message>
    <message>
        <source>Private key</source>
        <translation>秘密鍵</translation>
    </message>
    <message>
        <source>PEM keys (*.pem *.key)</source>
        <translation>PEM 鍵 (*.pem *.key)</translation>
    </message>
    <message>
        <source>Choose the file of your client certificate.</source>
        <translation>クライアント証明書のファイルを選んでください。</translation>
    </message>
    <message>
        <source>%1 cannot be read: %2.</source>
        <translation>%1 を読み込めません: %2。</translation>
    </message>
    <message>
        <source>Cannot sign in: %1.</source>
        <translation>サインインできません: %1。</translation>
    </message>
    <message>
        <source>Waiting for the browser: sign in there, then come back here.</source>
        <translation>ブラウザーを待っています。ブラウザーでサインインしてから、ここに戻ってください。</translation>
    </message>
    <message>
        <source>the provider granted no refresh token (is offline access in the scope?)</source>
        <translation>プロバイダーがリフレッシュトークンを発行しませんでした (スコープにオフラインアクセスが含まれていますか?)</translation>
    </message>
    <message>
        <source>Signed in. The sign-in is kept in the desktop&apos;s secret store when you click OK.</source>
        <translation>サインインしました。OK をクリックすると、サインインをデスクトップのキーリングに保存します。</translation>
    </message>
    <message>
        <source>Not signed in: %1.</source>
        <translation>サインインしていません: %1。</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>すべてのファイル (*)</translation>
    </message>
    <message>
        <source>the certificate&apos;s</source>
        <translation>証明書の名前</translation>
    </message>
    <message>
        <source>%1 cannot be used: %2.</source>
        <translation>%1 は使えません: %2。</translation>
    </message>
    <message>
        <source>Trusted certificates</source>
        <translation>信頼する証明書</translation>
    </message>
    <message>
        <source>Plain connection, then STARTTLS before anything else; usual on port 587.</source>
        <translation>平文で接続し、最初に STARTTLS を行います。通常はポート 587 です。</translation>
    </message>
    <message>
        <source>TLS from the first byte; usual on port 465.</source>
        <translation>最初のバイトから TLS です。通常はポート 465 です。</translation>
    </message>
    <message>
        <source>No encryption and no login: a password never goes out unencrypted.</source>
        <translation>暗号化もログインもしません。パスワードが暗号化されずに送られることはありません。</translation>
    </message>
    <message>
        <source> Suggested for port %1.</source>
        <translation>ポート %1 に推奨。</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Sends a very short e-mail through an SMTP server, then ends.
The settings are kept in %1; see ostrel-vorbel(1).</source>
        <translation>SMTP サーバーを通してごく短いメールを送信し、終了します。
設定は %1 に保存されます。ostrel-vorbel(1) を参照してください。</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;; see --help</source>
        <translation>予期しない引数「%1」です。--help を参照してください</translation>
    </message>
</context>
</TS>
