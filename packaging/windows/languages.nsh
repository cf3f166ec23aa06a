; The installer's and uninstaller's languages: the nine of the program, NSIS's own page texts for
; each, and the script's own texts in each. English, loaded first, is the fallback.
; Included by kestrova-poker.nsi after PRODUCT, EXE and WEBVIEW2_PAGE are defined.

LoadLanguageFile "${NSISDIR}\Contrib\Language files\English.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Hebrew.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\French.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\SpanishInternational.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Russian.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Arabic.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\German.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\PortugueseBR.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Italian.nlf"

; The program's rule for its own texts: the first of the system's preferred UI languages, by its
; first two letters ("iw" is Hebrew's old code); any other, or none, gives English.
!macro CHOOSE_LANGUAGE
  StrCpy $0 ""
  ; MUI_LANGUAGE_NAME: names such as "de-DE"; the first of the list is read.
  System::Call 'kernel32::GetUserPreferredUILanguages(i 8, *i .r1, w .r0, *i ${NSIS_MAX_STRLEN}) i .r2'
  ${If} $2 = 0
    StrCpy $0 ""
  ${EndIf}
  StrCpy $0 $0 2
  ; Compared ignoring case, as the program lower-cases.
  ${Select} $0
    ${Case2} "he" "iw"
      StrCpy $LANGUAGE ${LANG_HEBREW}
    ${Case} "fr"
      StrCpy $LANGUAGE ${LANG_FRENCH}
    ${Case} "es"
      StrCpy $LANGUAGE ${LANG_SPANISHINTERNATIONAL}
    ${Case} "ru"
      StrCpy $LANGUAGE ${LANG_RUSSIAN}
    ${Case} "ar"
      StrCpy $LANGUAGE ${LANG_ARABIC}
    ${Case} "de"
      StrCpy $LANGUAGE ${LANG_GERMAN}
    ${Case} "pt"
      StrCpy $LANGUAGE ${LANG_PORTUGUESEBR}
    ${Case} "it"
      StrCpy $LANGUAGE ${LANG_ITALIAN}
    ${CaseElse}
      StrCpy $LANGUAGE ${LANG_ENGLISH}
  ${EndSelect}
!macroend

; The running program holds up the run (a question, then the silent run's stop).
LangString RUNNING ${LANG_ENGLISH} "${PRODUCT} is running.$\n$\nClose it, then choose Retry."
LangString RUNNING ${LANG_HEBREW} "${PRODUCT} פועל כעת.$\n$\nסגרו אותו ונסו שוב."
LangString RUNNING ${LANG_FRENCH} "${PRODUCT} est en cours d'exécution.$\n$\nFermez-le, puis réessayez."
LangString RUNNING ${LANG_SPANISHINTERNATIONAL} "${PRODUCT} se está ejecutando.$\n$\nCiérralo y vuelve a intentarlo."
LangString RUNNING ${LANG_RUSSIAN} "${PRODUCT} запущен.$\n$\nЗакройте его и повторите попытку."
LangString RUNNING ${LANG_ARABIC} "${PRODUCT} قيد التشغيل.$\n$\nأغلقه ثم أعد المحاولة."
LangString RUNNING ${LANG_GERMAN} "${PRODUCT} läuft gerade.$\n$\nBeende es und versuche es dann erneut."
LangString RUNNING ${LANG_PORTUGUESEBR} "O ${PRODUCT} está em execução.$\n$\nFeche-o e tente novamente."
LangString RUNNING ${LANG_ITALIAN} "${PRODUCT} è in esecuzione.$\n$\nChiudilo e riprova."

LangString STILL_RUNNING ${LANG_ENGLISH} "${PRODUCT} is still running."
LangString STILL_RUNNING ${LANG_HEBREW} "${PRODUCT} עדיין פועל."
LangString STILL_RUNNING ${LANG_FRENCH} "${PRODUCT} est toujours en cours d'exécution."
LangString STILL_RUNNING ${LANG_SPANISHINTERNATIONAL} "${PRODUCT} se sigue ejecutando."
LangString STILL_RUNNING ${LANG_RUSSIAN} "${PRODUCT} всё ещё запущен."
LangString STILL_RUNNING ${LANG_ARABIC} "لا يزال ${PRODUCT} قيد التشغيل."
LangString STILL_RUNNING ${LANG_GERMAN} "${PRODUCT} läuft noch."
LangString STILL_RUNNING ${LANG_PORTUGUESEBR} "O ${PRODUCT} ainda está em execução."
LangString STILL_RUNNING ${LANG_ITALIAN} "${PRODUCT} è ancora in esecuzione."

; A file of the program could not be written or replaced.
LangString CANNOT_WRITE ${LANG_ENGLISH} "Cannot write the new program to $INSTDIR."
LangString CANNOT_WRITE ${LANG_HEBREW} "לא ניתן לכתוב את התוכנה החדשה אל $INSTDIR."
LangString CANNOT_WRITE ${LANG_FRENCH} "Impossible d'écrire le nouveau programme dans $INSTDIR."
LangString CANNOT_WRITE ${LANG_SPANISHINTERNATIONAL} "No se puede escribir el nuevo programa en $INSTDIR."
LangString CANNOT_WRITE ${LANG_RUSSIAN} "Не удаётся записать новую программу в $INSTDIR."
LangString CANNOT_WRITE ${LANG_ARABIC} "تعذرت كتابة البرنامج الجديد في $INSTDIR."
LangString CANNOT_WRITE ${LANG_GERMAN} "Das neue Programm kann nicht nach $INSTDIR geschrieben werden."
LangString CANNOT_WRITE ${LANG_PORTUGUESEBR} "Não é possível gravar o novo programa em $INSTDIR."
LangString CANNOT_WRITE ${LANG_ITALIAN} "Impossibile scrivere il nuovo programma in $INSTDIR."

LangString CANNOT_REPLACE ${LANG_ENGLISH} "Cannot replace $INSTDIR\${EXE}."
LangString CANNOT_REPLACE ${LANG_HEBREW} "לא ניתן להחליף את $INSTDIR\${EXE}."
LangString CANNOT_REPLACE ${LANG_FRENCH} "Impossible de remplacer $INSTDIR\${EXE}."
LangString CANNOT_REPLACE ${LANG_SPANISHINTERNATIONAL} "No se puede reemplazar $INSTDIR\${EXE}."
LangString CANNOT_REPLACE ${LANG_RUSSIAN} "Не удаётся заменить $INSTDIR\${EXE}."
LangString CANNOT_REPLACE ${LANG_ARABIC} "تعذر استبدال $INSTDIR\${EXE}."
LangString CANNOT_REPLACE ${LANG_GERMAN} "$INSTDIR\${EXE} kann nicht ersetzt werden."
LangString CANNOT_REPLACE ${LANG_PORTUGUESEBR} "Não é possível substituir $INSTDIR\${EXE}."
LangString CANNOT_REPLACE ${LANG_ITALIAN} "Impossibile sostituire $INSTDIR\${EXE}."

; No WebView2 runtime: the question that offers its download page, and the line in the details.
LangString NO_RUNTIME_QUESTION ${LANG_ENGLISH} "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\n$\nOpen its download page now?$\n${WEBVIEW2_PAGE}"
LangString NO_RUNTIME_QUESTION ${LANG_HEBREW} "${PRODUCT} זקוק ל-Microsoft Edge WebView2 Runtime, שאינו מותקן במחשב זה.$\n$\nלפתוח עכשיו את דף ההורדה שלו?$\n${WEBVIEW2_PAGE}"
LangString NO_RUNTIME_QUESTION ${LANG_FRENCH} "${PRODUCT} a besoin de Microsoft Edge WebView2 Runtime, qui n'est pas installé sur cet ordinateur.$\n$\nOuvrir sa page de téléchargement maintenant ?$\n${WEBVIEW2_PAGE}"
LangString NO_RUNTIME_QUESTION ${LANG_SPANISHINTERNATIONAL} "${PRODUCT} necesita Microsoft Edge WebView2 Runtime, que no está instalado en este equipo.$\n$\n¿Abrir ahora su página de descarga?$\n${WEBVIEW2_PAGE}"
LangString NO_RUNTIME_QUESTION ${LANG_RUSSIAN} "Для ${PRODUCT} нужен Microsoft Edge WebView2 Runtime, который не установлен на этом компьютере.$\n$\nОткрыть страницу загрузки сейчас?$\n${WEBVIEW2_PAGE}"
LangString NO_RUNTIME_QUESTION ${LANG_ARABIC} "يحتاج ${PRODUCT} إلى Microsoft Edge WebView2 Runtime، وهو غير مثبت على هذا الكمبيوتر.$\n$\nهل تريد فتح صفحة تنزيله الآن؟$\n${WEBVIEW2_PAGE}"
LangString NO_RUNTIME_QUESTION ${LANG_GERMAN} "${PRODUCT} braucht die Microsoft Edge WebView2 Runtime, die auf diesem Computer nicht installiert ist.$\n$\nJetzt ihre Downloadseite öffnen?$\n${WEBVIEW2_PAGE}"
LangString NO_RUNTIME_QUESTION ${LANG_PORTUGUESEBR} "O ${PRODUCT} precisa do Microsoft Edge WebView2 Runtime, que não está instalado neste computador.$\n$\nAbrir a página de download agora?$\n${WEBVIEW2_PAGE}"
LangString NO_RUNTIME_QUESTION ${LANG_ITALIAN} "${PRODUCT} ha bisogno di Microsoft Edge WebView2 Runtime, che non è installato su questo computer.$\n$\nAprire ora la sua pagina di download?$\n${WEBVIEW2_PAGE}"

LangString NO_RUNTIME ${LANG_ENGLISH} "The Microsoft Edge WebView2 Runtime is not installed."
LangString NO_RUNTIME ${LANG_HEBREW} "Microsoft Edge WebView2 Runtime אינו מותקן."
LangString NO_RUNTIME ${LANG_FRENCH} "Microsoft Edge WebView2 Runtime n'est pas installé."
LangString NO_RUNTIME ${LANG_SPANISHINTERNATIONAL} "Microsoft Edge WebView2 Runtime no está instalado."
LangString NO_RUNTIME ${LANG_RUSSIAN} "Microsoft Edge WebView2 Runtime не установлен."
LangString NO_RUNTIME ${LANG_ARABIC} "Microsoft Edge WebView2 Runtime غير مثبت."
LangString NO_RUNTIME ${LANG_GERMAN} "Die Microsoft Edge WebView2 Runtime ist nicht installiert."
LangString NO_RUNTIME ${LANG_PORTUGUESEBR} "O Microsoft Edge WebView2 Runtime não está instalado."
LangString NO_RUNTIME ${LANG_ITALIAN} "Microsoft Edge WebView2 Runtime non è installato."

; The uninstaller's question about the web view's profile.
LangString REMOVE_PROFILE ${LANG_ENGLISH} "Also remove your ${PRODUCT} settings and sign-in data?"
LangString REMOVE_PROFILE ${LANG_HEBREW} "להסיר גם את ההגדרות ואת נתוני ההתחברות של ${PRODUCT}?"
LangString REMOVE_PROFILE ${LANG_FRENCH} "Supprimer aussi vos paramètres et vos données de connexion ${PRODUCT} ?"
LangString REMOVE_PROFILE ${LANG_SPANISHINTERNATIONAL} "¿Eliminar también tu configuración y tus datos de inicio de sesión de ${PRODUCT}?"
LangString REMOVE_PROFILE ${LANG_RUSSIAN} "Удалить также настройки ${PRODUCT} и данные для входа?"
LangString REMOVE_PROFILE ${LANG_ARABIC} "هل تريد أيضًا إزالة إعدادات ${PRODUCT} وبيانات تسجيل الدخول؟"
LangString REMOVE_PROFILE ${LANG_GERMAN} "Auch deine ${PRODUCT}-Einstellungen und Anmeldedaten entfernen?"
LangString REMOVE_PROFILE ${LANG_PORTUGUESEBR} "Remover também suas configurações e dados de login do ${PRODUCT}?"
LangString REMOVE_PROFILE ${LANG_ITALIAN} "Rimuovere anche le impostazioni e i dati di accesso di ${PRODUCT}?"

; The Start-menu entry's description. Its name is the brand, the same in every language.
LangString SHORTCUT_DESCRIPTION ${LANG_ENGLISH} "Play poker at the Kestrova Poker tables"
LangString SHORTCUT_DESCRIPTION ${LANG_HEBREW} "שחקו פוקר בשולחנות של Kestrova Poker"
LangString SHORTCUT_DESCRIPTION ${LANG_FRENCH} "Jouez au poker aux tables de Kestrova Poker"
LangString SHORTCUT_DESCRIPTION ${LANG_SPANISHINTERNATIONAL} "Juega al póquer en las mesas de Kestrova Poker"
LangString SHORTCUT_DESCRIPTION ${LANG_RUSSIAN} "Играйте в покер за столами Kestrova Poker"
LangString SHORTCUT_DESCRIPTION ${LANG_ARABIC} "العب البوكر على طاولات Kestrova Poker"
LangString SHORTCUT_DESCRIPTION ${LANG_GERMAN} "Spiele Poker an den Tischen von Kestrova Poker"
LangString SHORTCUT_DESCRIPTION ${LANG_PORTUGUESEBR} "Jogue pôquer nas mesas do Kestrova Poker"
LangString SHORTCUT_DESCRIPTION ${LANG_ITALIAN} "Gioca a poker ai tavoli di Kestrova Poker"
