<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ar">
<context>
    <name>AccountDialog</name>
    <message>
        <source>Mail account</source>
        <translation>حساب البريد</translation>
    </message>
    <message>
        <source>&amp;Security:</source>
        <translation>&amp;الأمان:</translation>
    </message>
    <message>
        <source>How the connection to the mail server is protected</source>
        <translation>كيف يُحمى الاتصال بخادم البريد</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>الأمان</translation>
    </message>
    <message>
        <source>None</source>
        <translation>بلا</translation>
    </message>
    <message>
        <source>Sign-&amp;in:</source>
        <translation>&amp;تسجيل الدخول:</translation>
    </message>
    <message>
        <source>How you prove to the server who you are</source>
        <translation>كيف تُثبت للخادم هويتك</translation>
    </message>
    <message>
        <source>Sign-in</source>
        <translation>تسجيل الدخول</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>كلمة السر</translation>
    </message>
    <message>
        <source>Client certificate</source>
        <translation>شهادة العميل</translation>
    </message>
    <message>
        <source>&amp;Login name at the server:</source>
        <translation>&amp;اسم الدخول على الخادم:</translation>
    </message>
    <message>
        <source>The name you log in with at the mail server; empty: no login</source>
        <translation>الاسم الذي تدخل به إلى خادم البريد؛ فارغ: بلا دخول</translation>
    </message>
    <message>
        <source>Login name at the server</source>
        <translation>اسم الدخول على الخادم</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>&amp;كلمة السر:</translation>
    </message>
    <message>
        <source>Used for the next send; empty: asked for when you connect</source>
        <translation>تُستخدم في الإرسال التالي؛ فارغة: تُطلب عند الاتصال</translation>
    </message>
    <message>
        <source>Keep the password in the desktop&apos;s secret store, never in the settings file</source>
        <translation>احفظ كلمة السر في حلقة مفاتيح سطح المكتب، لا في ملف الإعدادات أبدًا</translation>
    </message>
    <message>
        <source>Remember password</source>
        <translation>تذكّر كلمة السر</translation>
    </message>
    <message>
        <source>&amp;Remember password</source>
        <translation>&amp;تذكّر كلمة السر</translation>
    </message>
    <message>
        <source>Pro&amp;vider:</source>
        <translation>&amp;المزوّد:</translation>
    </message>
    <message>
        <source>Who issues the OAuth 2.0 tokens: Google and Microsoft are filled in; another provider needs its addresses</source>
        <translation>مَن يُصدر رموز OAuth 2.0: بيانات Google وMicrosoft معبّأة مسبقًا؛ ويحتاج أي مزوّد آخر إلى عناوينه</translation>
    </message>
    <message>
        <source>Provider</source>
        <translation>المزوّد</translation>
    </message>
    <message>
        <source>Other provider</source>
        <translation>مزوّد آخر</translation>
    </message>
    <message>
        <source>&amp;Client ID:</source>
        <translation>&amp;معرّف العميل:</translation>
    </message>
    <message>
        <source>The client ID you registered this program under at the provider</source>
        <translation>معرّف العميل الذي سجّلت به هذا البرنامج لدى المزوّد</translation>
    </message>
    <message>
        <source>Client ID</source>
        <translation>معرّف العميل</translation>
    </message>
    <message>
        <source>Client s&amp;ecret:</source>
        <translation>&amp;سرّ العميل:</translation>
    </message>
    <message>
        <source>The client secret the provider gave with the client ID, if it gave one; kept in the secret store</source>
        <translation>سرّ العميل الذي أعطاه المزوّد مع معرّف العميل، إن أعطى واحدًا؛ يُحفظ في حلقة المفاتيح</translation>
    </message>
    <message>
        <source>Client secret</source>
        <translation>سرّ العميل</translation>
    </message>
    <message>
        <source>&amp;Authorization URL:</source>
        <translation>&amp;عنوان التفويض:</translation>
    </message>
    <message>
        <source>The provider&apos;s authorization endpoint, opened in your browser</source>
        <translation>نقطة التفويض لدى المزوّد، وتُفتح في متصفحك</translation>
    </message>
    <message>
        <source>Authorization URL</source>
        <translation>عنوان التفويض</translation>
    </message>
    <message>
        <source>To&amp;ken URL:</source>
        <translation>عنوان &amp;الرمز:</translation>
    </message>
    <message>
        <source>The provider&apos;s token endpoint</source>
        <translation>نقطة إصدار الرموز لدى المزوّد</translation>
    </message>
    <message>
        <source>Token URL</source>
        <translation>عنوان الرمز</translation>
    </message>
    <message>
        <source>Sc&amp;ope:</source>
        <translation>&amp;النطاق:</translation>
    </message>
    <message>
        <source>What the token may do: the scope that lets it send mail</source>
        <translation>ما يحق للرمز فعله: النطاق الذي يسمح له بإرسال البريد</translation>
    </message>
    <message>
        <source>Scope</source>
        <translation>النطاق</translation>
    </message>
    <message>
        <source>Opens the provider&apos;s sign-in page in your browser; the refresh token it grants goes to the secret store</source>
        <translation>يفتح صفحة تسجيل الدخول لدى المزوّد في متصفحك؛ ويُحفظ رمز التحديث الممنوح في حلقة المفاتيح</translation>
    </message>
    <message>
        <source>Sign in with the browser</source>
        <translation>سجّل الدخول عبر المتصفح</translation>
    </message>
    <message>
        <source>Sign in with the bro&amp;wser...</source>
        <translation>سجّل الدخول عبر &amp;المتصفح…</translation>
    </message>
    <message>
        <source>Sign-in status</source>
        <translation>حالة تسجيل الدخول</translation>
    </message>
    <message>
        <source>Client certi&amp;ficate:</source>
        <translation>&amp;شهادة العميل:</translation>
    </message>
    <message>
        <source>The PEM file of your client certificate, which the server logs you in by</source>
        <translation>ملف PEM لشهادة العميل الخاصة بك، التي يُدخلك بها الخادم</translation>
    </message>
    <message>
        <source>Client certificate file</source>
        <translation>ملف شهادة العميل</translation>
    </message>
    <message>
        <source>Choose the client certificate file</source>
        <translation>اختر ملف شهادة العميل</translation>
    </message>
    <message>
        <source>Opens a file chooser for the client certificate</source>
        <translation>يفتح نافذة اختيار ملف لشهادة العميل</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>استعراض…</translation>
    </message>
    <message>
        <source>Certificate&apos;s ke&amp;y:</source>
        <translation>&amp;مفتاح الشهادة:</translation>
    </message>
    <message>
        <source>The PEM file of the certificate&apos;s private key; empty: the certificate file holds it. A key under a passphrase is asked for when you connect</source>
        <translation>ملف PEM للمفتاح الخاص بالشهادة؛ فارغ: ملف الشهادة يحتويه. وتُطلب عبارة المرور للمفتاح المحمي بها عند الاتصال</translation>
    </message>
    <message>
        <source>Private key file</source>
        <translation>ملف المفتاح الخاص</translation>
    </message>
    <message>
        <source>Choose the private key file</source>
        <translation>اختر ملف المفتاح الخاص</translation>
    </message>
    <message>
        <source>Opens a file chooser for the certificate&apos;s private key</source>
        <translation>يفتح نافذة اختيار ملف للمفتاح الخاص بالشهادة</translation>
    </message>
    <message>
        <source>&amp;Trusted certificates:</source>
        <translation>الشهادات &amp;الموثوقة:</translation>
    </message>
    <message>
        <source>A file of PEM certificates to trust besides the system&apos;s, for a server with a private certificate authority; empty: the system&apos;s only</source>
        <translation>ملف شهادات PEM موثوقة إضافة إلى شهادات النظام، لخادم له جهة إصدار شهادات خاصة؛ فارغ: شهادات النظام وحدها</translation>
    </message>
    <message>
        <source>Trusted certificate file</source>
        <translation>ملف الشهادات الموثوقة</translation>
    </message>
    <message>
        <source>Choose the file of trusted certificates</source>
        <translation>اختر ملف الشهادات الموثوقة</translation>
    </message>
    <message>
        <source>Choose the trusted certificate file</source>
        <translation>اختر ملف الشهادات الموثوقة</translation>
    </message>
    <message>
        <source>Opens a file chooser for the file of trusted certificates</source>
        <translation>يفتح نافذة اختيار ملف لملف الشهادات الموثوقة</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>&amp;استعراض…</translation>
    </message>
    <message>
        <source>Problem with the certificate file</source>
        <translation>مشكلة في ملف الشهادات</translation>
    </message>
    <message>
        <source>What the security does</source>
        <translation>ما يفعله خيار الأمان</translation>
    </message>
    <message>
        <source>Dialog buttons</source>
        <translation>أزرار مربع الحوار</translation>
    </message>
</context>
<context>
    <name>ErrorBox</name>
    <message>
        <source>SMTP component already connected</source>
        <translation>مكوّن SMTP متصل بالفعل</translation>
    </message>
    <message>
        <source>SMTP component not connected</source>
        <translation>مكوّن SMTP غير متصل</translation>
    </message>
    <message>
        <source>SMTP not ready</source>
        <translation>SMTP غير جاهز</translation>
    </message>
    <message>
        <source>SMTP not ready: a message is being sent</source>
        <translation>SMTP غير جاهز: تُرسل رسالة الآن</translation>
    </message>
    <message>
        <source>RcptName list is empty</source>
        <translation>قائمة المستلمين فارغة</translation>
    </message>
    <message>
        <source>Unable to write to %1</source>
        <translation>تتعذر الكتابة في %1</translation>
    </message>
    <message>
        <source>File not found &apos;%1&apos;</source>
        <translation>الملف غير موجود «%1»</translation>
    </message>
</context>
<context>
    <name>OAuth</name>
    <message>
        <source>the provider refused: %1</source>
        <translation>رفض المزوّد: %1</translation>
    </message>
    <message>
        <source>the provider could not be reached: %1</source>
        <translation>تعذّر الوصول إلى المزوّد: %1</translation>
    </message>
    <message>
        <source>the provider&apos;s token endpoint answered HTTP %1 without a token</source>
        <translation>ردّت نقطة إصدار الرموز لدى المزوّد بـ HTTP %1 دون رمز</translation>
    </message>
    <message>
        <source>no authorization URL</source>
        <translation>لا يوجد عنوان تفويض</translation>
    </message>
    <message>
        <source>the authorization URL is no URL</source>
        <translation>عنوان التفويض ليس عنوانًا صالحًا</translation>
    </message>
    <message>
        <source>the authorization URL must be an https URL</source>
        <translation>يجب أن يكون عنوان التفويض عنوان https</translation>
    </message>
    <message>
        <source>no token URL</source>
        <translation>لا يوجد عنوان رمز</translation>
    </message>
    <message>
        <source>the token URL is no URL</source>
        <translation>عنوان الرمز ليس عنوانًا صالحًا</translation>
    </message>
    <message>
        <source>the token URL must be an https URL</source>
        <translation>يجب أن يكون عنوان الرمز عنوان https</translation>
    </message>
    <message>
        <source>no client ID: register this program with the provider and enter the client ID it gives</source>
        <translation>لا يوجد معرّف عميل: سجّل هذا البرنامج لدى المزوّد وأدخل معرّف العميل الذي يعطيك إياه</translation>
    </message>
    <message>
        <source>no port on 127.0.0.1 to wait for the browser on</source>
        <translation>لا يوجد منفذ متاح على 127.0.0.1 لانتظار المتصفح</translation>
    </message>
    <message>
        <source>Signed in. You may close this page and go back to Ostrel Vorbel.</source>
        <translation>تم تسجيل الدخول. يمكنك إغلاق هذه الصفحة والعودة إلى Ostrel Vorbel.</translation>
    </message>
    <message>
        <source>no browser could be started</source>
        <translation>تعذّر تشغيل أي متصفح</translation>
    </message>
    <message>
        <source>the sign-in was refused: %1</source>
        <translation>رُفض تسجيل الدخول: %1</translation>
    </message>
</context>
<context>
    <name>SecretStore</name>
    <message>
        <source>the secret store is locked or refused access</source>
        <translation>حلقة المفاتيح مقفلة أو رفضت الوصول</translation>
    </message>
    <message>
        <source>no secret store is running on this desktop</source>
        <translation>لا تعمل أي حلقة مفاتيح على سطح المكتب هذا</translation>
    </message>
    <message>
        <source>the secret store cannot be reached</source>
        <translation>يتعذر الوصول إلى حلقة المفاتيح</translation>
    </message>
</context>
<context>
    <name>Tmform</name>
    <message>
        <source>Message and server fields</source>
        <translation>حقول الرسالة والخادم</translation>
    </message>
    <message>
        <source>Recipients</source>
        <translation>المستلمون</translation>
    </message>
    <message>
        <source>Addressee; separate several addresses with semicolons</source>
        <translation>المستلم؛ افصل بين العناوين بفاصلة منقوطة (;)</translation>
    </message>
    <message>
        <source>Addressee</source>
        <translation>المستلم</translation>
    </message>
    <message>
        <source>Sender address</source>
        <translation>عنوان المرسل</translation>
    </message>
    <message>
        <source>Author&apos;s EMail</source>
        <translation>بريد المرسل</translation>
    </message>
    <message>
        <source>Name sent to the server in the greeting</source>
        <translation>الاسم المرسل إلى الخادم في التحية</translation>
    </message>
    <message>
        <source>The name this computer gives the mail server in its greeting (HELO); the login is under Account</source>
        <translation>الاسم الذي يقدّمه هذا الحاسوب لخادم البريد في تحيته (HELO)؛ والدخول في «الحساب»</translation>
    </message>
    <message>
        <source>Setup</source>
        <translation>إعداد</translation>
    </message>
    <message>
        <source>Shows the sender, subject, server, port and account fields</source>
        <translation>يُظهر حقول المرسل والموضوع والخادم والمنفذ والحساب</translation>
    </message>
    <message>
        <source>Mail server</source>
        <translation>خادم البريد</translation>
    </message>
    <message>
        <source>SMTP mail server</source>
        <translation>خادم بريد SMTP</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>اتصال</translation>
    </message>
    <message>
        <source>Connect to the mail server and send the message</source>
        <translation>اتصل بخادم البريد وأرسل الرسالة</translation>
    </message>
    <message>
        <source>Connect to the mail server</source>
        <translation>اتصل بخادم البريد</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>إنهاء</translation>
    </message>
    <message>
        <source>Quit mail server</source>
        <translation>أنهِ الاتصال بخادم البريد</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>الموضوع</translation>
    </message>
    <message>
        <source>Message subject</source>
        <translation>موضوع الرسالة</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>المنفذ</translation>
    </message>
    <message>
        <source>Mail port</source>
        <translation>منفذ البريد</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>الحساب</translation>
    </message>
    <message>
        <source>Security and login at the mail server</source>
        <translation>الأمان والدخول إلى خادم البريد</translation>
    </message>
    <message>
        <source>Account...</source>
        <translation>الحساب…</translation>
    </message>
    <message>
        <source>Mail</source>
        <translation>إرسال</translation>
    </message>
    <message>
        <source>MailFrom, RcptTo and Data combined</source>
        <translation>MAIL FROM وRCPT TO وDATA معًا</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>إلغاء</translation>
    </message>
    <message>
        <source>Abort current operation and close</source>
        <translation>ألغِ العملية الجارية وأغلق الاتصال</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>الرسالة</translation>
    </message>
    <message>
        <source>Enter the message text in this memo; at most 146 characters</source>
        <translation>اكتب نص الرسالة هنا؛ 146 حرفًا على الأكثر</translation>
    </message>
    <message>
        <source>Enter the message text in this memo</source>
        <translation>اكتب نص الرسالة هنا</translation>
    </message>
    <message>
        <source>Status log</source>
        <translation>سجل الحالة</translation>
    </message>
    <message>
        <source>This memo shows info messages; new lines are read out</source>
        <translation>تظهر هنا رسائل المعلومات؛ وتُقرأ الأسطر الجديدة بصوت عالٍ</translation>
    </message>
    <message>
        <source>This memo shows info messages</source>
        <translation>تظهر هنا رسائل المعلومات</translation>
    </message>
    <message>
        <source>Attached files</source>
        <translation>الملفات المرفقة</translation>
    </message>
    <message>
        <source>Enter the attached file path, one per line</source>
        <translation>مسارات الملفات المرفقة، مسار في كل سطر</translation>
    </message>
    <message>
        <source>1 message waits in the outbox.</source>
        <translation>رسالة واحدة تنتظر في صندوق الصادر.</translation>
    </message>
    <message numerus="yes">
        <source>%n messages wait in the outbox.</source>
        <translation>
            <numerusform>لا توجد رسائل تنتظر في صندوق الصادر.</numerusform>
            <numerusform>رسالة واحدة تنتظر في صندوق الصادر.</numerusform>
            <numerusform>رسالتان تنتظران في صندوق الصادر.</numerusform>
            <numerusform>%n رسائل تنتظر في صندوق الصادر.</numerusform>
            <numerusform>%n رسالة تنتظر في صندوق الصادر.</numerusform>
            <numerusform>%n رسالة تنتظر في صندوق الصادر.</numerusform>
        </translation>
    </message>
    <message>
        <source>The remembered password could not be removed</source>
        <translation>تعذّر حذف كلمة السر المحفوظة</translation>
    </message>
    <message>
        <source>OAuth 2.0 sign-in: %1; open the account dialog. Nothing was sent.</source>
        <translation>تسجيل الدخول عبر OAuth 2.0: %1؛ افتح مربع حوار الحساب. لم يُرسَل شيء.</translation>
    </message>
    <message>
        <source>The secret store holds no usable sign-in for this account.</source>
        <translation>لا تحوي حلقة المفاتيح تسجيل دخول صالحًا لهذا الحساب.</translation>
    </message>
    <message>
        <source>This account has not signed in with OAuth 2.0 yet.</source>
        <translation>لم يسجّل هذا الحساب الدخول عبر OAuth 2.0 بعد.</translation>
    </message>
    <message>
        <source>The OAuth 2.0 sign-in could not be read</source>
        <translation>تعذّرت قراءة تسجيل الدخول عبر OAuth 2.0</translation>
    </message>
    <message>
        <source>Nothing was sent.</source>
        <translation>لم يُرسَل شيء.</translation>
    </message>
    <message>
        <source>The OAuth 2.0 sign-in could not be renewed: %1.</source>
        <translation>تعذّر تجديد تسجيل الدخول عبر OAuth 2.0: %1.</translation>
    </message>
    <message>
        <source>The provider no longer accepts the sign-in of this account.</source>
        <translation>لم يعد المزوّد يقبل تسجيل دخول هذا الحساب.</translation>
    </message>
    <message>
        <source>The OAuth 2.0 access token could not be renewed: %1. Nothing was sent.</source>
        <translation>تعذّر تجديد رمز الوصول لـ OAuth 2.0: %1. لم يُرسَل شيء.</translation>
    </message>
    <message>
        <source>%1
Sign in again through the browser now?</source>
        <translation>%1
هل تريد تسجيل الدخول من جديد عبر المتصفح الآن؟</translation>
    </message>
    <message>
        <source>%1 Sign in again in the account dialog. Nothing was sent.</source>
        <translation>%1 سجّل الدخول من جديد في مربع حوار الحساب. لم يُرسَل شيء.</translation>
    </message>
    <message>
        <source>Waiting for the sign-in in the browser.</source>
        <translation>في انتظار تسجيل الدخول في المتصفح.</translation>
    </message>
    <message>
        <source>Not signed in: %1. Nothing was sent.</source>
        <translation>لم يتم تسجيل الدخول: %1. لم يُرسَل شيء.</translation>
    </message>
    <message>
        <source>no refresh token was granted</source>
        <translation>لم يُمنح رمز تحديث</translation>
    </message>
    <message>
        <source>The OAuth 2.0 sign-in was not kept</source>
        <translation>لم يُحفظ تسجيل الدخول عبر OAuth 2.0</translation>
    </message>
    <message>
        <source>The server refused the remembered password; the one you type is remembered.</source>
        <translation>رفض الخادم كلمة السر المحفوظة؛ ستُحفظ كلمة السر التي تكتبها.</translation>
    </message>
    <message>
        <source>No password is remembered for this account yet.</source>
        <translation>لا توجد كلمة سر محفوظة لهذا الحساب بعد.</translation>
    </message>
    <message>
        <source>The password could not be read</source>
        <translation>تعذّرت قراءة كلمة السر</translation>
    </message>
    <message>
        <source>The secret store could not be used: the password is kept for this send only.</source>
        <translation>تعذّر استخدام حلقة المفاتيح: كلمة السر لهذا الإرسال وحده.</translation>
    </message>
    <message>
        <source>Password for %1 at %2:</source>
        <translation>كلمة السر لـ %1 على %2:</translation>
    </message>
    <message>
        <source>No password given: nothing was sent.</source>
        <translation>لم تُكتب كلمة سر: لم يُرسَل شيء.</translation>
    </message>
    <message>
        <source>The password was not remembered</source>
        <translation>لم تُحفظ كلمة السر</translation>
    </message>
    <message>
        <source>%1: %2.</source>
        <translation>%1: %2.</translation>
    </message>
    <message>
        <source>The server refused the remembered password: Abort, then Connect again to type it.</source>
        <translation>رفض الخادم كلمة السر المحفوظة: انقر «إلغاء» ثم «اتصال» من جديد لكتابتها.</translation>
    </message>
    <message>
        <source>The server refused the OAuth 2.0 access token: Abort, then Connect again to renew it.</source>
        <translation>رفض الخادم رمز الوصول لـ OAuth 2.0: انقر «إلغاء» ثم «اتصال» من جديد لتجديده.</translation>
    </message>
    <message>
        <source>The server cannot take the message now: it can wait in the outbox.</source>
        <translation>لا يستطيع الخادم استلام الرسالة الآن: يمكنها الانتظار في صندوق الصادر.</translation>
    </message>
    <message>
        <source>The server cannot take the message now.</source>
        <translation>لا يستطيع الخادم استلام الرسالة الآن.</translation>
    </message>
    <message>
        <source>Keep it in the outbox: the window closes and the next flush sends it. Or stay, and try again later.</source>
        <translation>احفظها في صندوق الصادر: تُغلق النافذة ويرسلها التفريغ التالي لصندوق الصادر. أو ابقَ وحاول مرة أخرى لاحقًا.</translation>
    </message>
    <message>
        <source>Keep in the outbox</source>
        <translation>احفظ في صندوق الصادر</translation>
    </message>
    <message>
        <source>Stay</source>
        <translation>ابقَ</translation>
    </message>
    <message>
        <source>The message went to %1; not to:</source>
        <translation>ذهبت الرسالة إلى %1؛ لا إلى:</translation>
    </message>
    <message>
        <source>Kept in the outbox as %1: the next flush sends it.</source>
        <translation>حُفظت في صندوق الصادر باسم %1: يرسلها التفريغ التالي لصندوق الصادر.</translation>
    </message>
    <message>
        <source>The flush logs in with the remembered password: remember it in the account dialog.</source>
        <translation>يدخل تفريغ صندوق الصادر بكلمة السر المحفوظة: احفظها في مربع حوار الحساب.</translation>
    </message>
    <message>
        <source>The draft could not be saved: %1.</source>
        <translation>تعذّر حفظ المسودة: %1.</translation>
    </message>
    <message>
        <source>The outbox could not be flushed: %1 did not start.</source>
        <translation>تعذّر تفريغ صندوق الصادر: لم يبدأ %1.</translation>
    </message>
    <message>
        <source>The settings of this session cannot be saved.</source>
        <translation>يتعذر حفظ إعدادات هذه الجلسة.</translation>
    </message>
    <message>
        <source>Close without saving</source>
        <translation>أغلق دون حفظ</translation>
    </message>
    <message>
        <source>Unknown exception.</source>
        <translation>استثناء غير معروف.</translation>
    </message>
    <message>
        <source>Passphrase of the key %1:</source>
        <translation>عبارة المرور للمفتاح %1:</translation>
    </message>
    <message>
        <source>No passphrase given: nothing was sent.</source>
        <translation>لم تُكتب عبارة مرور: لم يُرسَل شيء.</translation>
    </message>
</context>
<context>
    <name>app::AccountDialog</name>
    <message>
        <source>remembered; type to replace it</source>
        <translation>محفوظة؛ اكتب غيرها لاستبدالها</translation>
    </message>
    <message>
        <source>kept with the sign-in; type to replace it</source>
        <translation>محفوظ مع تسجيل الدخول؛ اكتب غيره لاستبداله</translation>
    </message>
    <message>
        <source>Client certificate</source>
        <translation>شهادة العميل</translation>
    </message>
    <message>
        <source>PEM certificates (*.pem *.crt *.cer)</source>
        <translation>شهادات PEM (*.pem *.crt *.cer)</translation>
    </message>
    <message>
        <source>Private key</source>
        <translation>المفتاح الخاص</translation>
    </message>
    <message>
        <source>PEM keys (*.pem *.key)</source>
        <translation>مفاتيح PEM (*.pem *.key)</translation>
    </message>
    <message>
        <source>Choose the file of your client certificate.</source>
        <translation>اختر ملف شهادة العميل الخاصة بك.</translation>
    </message>
    <message>
        <source>%1 cannot be read: %2.</source>
        <translation>تتعذر قراءة %1: %2.</translation>
    </message>
    <message>
        <source>Cannot sign in: %1.</source>
        <translation>يتعذر تسجيل الدخول: %1.</translation>
    </message>
    <message>
        <source>Waiting for the browser: sign in there, then come back here.</source>
        <translation>في انتظار المتصفح: سجّل الدخول هناك، ثم عُد إلى هنا.</translation>
    </message>
    <message>
        <source>the provider granted no refresh token (is offline access in the scope?)</source>
        <translation>لم يمنح المزوّد رمز تحديث (هل الوصول دون اتصال ضمن النطاق؟)</translation>
    </message>
    <message>
        <source>Signed in. The sign-in is kept in the desktop&apos;s secret store when you click OK.</source>
        <translation>تم تسجيل الدخول. يُحفظ تسجيل الدخول في حلقة مفاتيح سطح المكتب عندما تنقر «موافق».</translation>
    </message>
    <message>
        <source>Not signed in: %1.</source>
        <translation>لم يتم تسجيل الدخول: %1.</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>كل الملفات (*)</translation>
    </message>
    <message>
        <source>the certificate&apos;s</source>
        <translation>اسم الشهادة</translation>
    </message>
    <message>
        <source>%1 cannot be used: %2.</source>
        <translation>يتعذر استخدام %1: %2.</translation>
    </message>
    <message>
        <source>Trusted certificates</source>
        <translation>الشهادات الموثوقة</translation>
    </message>
    <message>
        <source>Plain connection, then STARTTLS before anything else; usual on port 587.</source>
        <translation>اتصال غير مشفّر، ثم STARTTLS قبل أي شيء آخر؛ معتاد على المنفذ 587.</translation>
    </message>
    <message>
        <source>TLS from the first byte; usual on port 465.</source>
        <translation>TLS من البايت الأول؛ معتاد على المنفذ 465.</translation>
    </message>
    <message>
        <source>No encryption and no login: a password never goes out unencrypted.</source>
        <translation>لا تشفير ولا دخول: لا تخرج كلمة سر دون تشفير أبدًا.</translation>
    </message>
    <message>
        <source> Suggested for port %1.</source>
        <translation> مقترح للمنفذ %1.</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Sends a very short e-mail through an SMTP server, then ends.
The settings are kept in %1; see ostrel-vorbel(1).</source>
        <translation>يرسل رسالة بريد قصيرة جدًا عبر خادم SMTP ثم ينتهي.
تُحفظ الإعدادات في %1؛ انظر ostrel-vorbel(1).</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;; see --help</source>
        <translation>وسيط غير متوقع «%1»؛ انظر --help</translation>
    </message>
</context>
</TS>
