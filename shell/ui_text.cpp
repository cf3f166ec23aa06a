/*
 * Holds the translated interface strings in a table with one row per language and one column per
 * UiText, and looks them up. choose_language reduces the first preferred locale to a lowercase
 * two-letter code and returns the matching UI_LANGUAGES entry, falling back to row 0; ui_text
 * falls back the same way for an unknown code. Strings carry {name} placeholders that fill_text
 * replaces, and labels mark their access key with an underscore that access_key_text turns into a
 * toolkit's marker. A table row with fewer strings than UI_TEXT_COUNT still compiles, its missing
 * entries left as empty views.
 */
#include "shell/ui_text.h"

#include <algorithm>

namespace shell {
namespace {

using Texts = std::array<std::string_view, UI_TEXT_COUNT>;

// One row per language of UI_LANGUAGES, in its order; one entry per UiText, in its order.
constexpr std::array<Texts, UI_LANGUAGES.size()> TEXTS = {{
    // en
    {"This page is not responding. You can wait for it or reload it.", "_Wait", "_Reload",
     "{host} wants to show notifications.", "_Allow", "_Deny",
     "The Microsoft Edge WebView2 Runtime is not installed on this computer. It is needed to show "
     "this program's window.\n\nPlease install it from:\n{url}",
     "The Microsoft Edge WebView2 Runtime {version} is installed on this computer but would not "
     "start (error {code}). It is needed to show this program's window. Restarting the computer "
     "may help.",
     "The web engine stopped and could not be restarted.", "_Retry", "_Close",
     "The web engine was updated and must restart to open new windows. The page will reload.",
     "_Restart now", "_Later", "Save File", "{file} could not be saved.",
     "{file} was blocked by a security check and not saved.",
     "{file} could not be saved: the disk is full.",
     "The program is already running but could not be reached, so this launch and any link in it "
     "were not passed on. Please try again."},
    // he
    {"הדף אינו מגיב. אפשר להמתין לו או לטעון אותו מחדש.", "_המתנה", "_טעינה מחדש",
     "{host} מבקש להציג התראות.", "_אפשר", "_חסום",
     "סביבת הריצה Microsoft Edge WebView2 Runtime אינה מותקנת במחשב זה. היא נחוצה כדי להציג את "
     "חלון התוכנה.\n\nאפשר להתקין אותה מכאן:\n{url}",
     "סביבת הריצה Microsoft Edge WebView2 Runtime {version} מותקנת במחשב זה אך לא הצליחה לפעול "
     "(שגיאה {code}). היא נחוצה כדי להציג את חלון התוכנה. הפעלה מחדש של המחשב עשויה לעזור.",
     "מנוע הדפדפן נעצר ולא ניתן היה להפעיל אותו מחדש.", "_ניסיון חוזר", "_סגירה",
     "מנוע הדפדפן עודכן ויש להפעיל אותו מחדש כדי לפתוח חלונות חדשים. הדף ייטען מחדש.",
     "_הפעלה מחדש", "_מאוחר יותר", "שמירת קובץ", "לא ניתן היה לשמור את {file}.",
     "{file} נחסם בבדיקת אבטחה ולא נשמר.", "לא ניתן היה לשמור את {file}: הדיסק מלא.",
     "התוכנה כבר פועלת אך לא ניתן היה להגיע אליה, ולכן ההפעלה הזו וכל קישור בה לא הועברו. נסו "
     "שוב."},
    // fr
    {"Cette page ne répond pas. Vous pouvez attendre ou la recharger.", "_Attendre", "_Recharger",
     "{host} souhaite afficher des notifications.", "_Autoriser", "Re_fuser",
     "Microsoft Edge WebView2 Runtime n'est pas installé sur cet ordinateur. Il est nécessaire "
     "pour afficher la fenêtre de ce programme.\n\nInstallez-le depuis :\n{url}",
     "Microsoft Edge WebView2 Runtime {version} est installé sur cet ordinateur mais n'a pas pu "
     "démarrer (erreur {code}). Il est nécessaire pour afficher la fenêtre de ce programme. "
     "Redémarrer l'ordinateur peut aider.",
     "Le moteur web s'est arrêté et n'a pas pu redémarrer.", "_Réessayer", "_Fermer",
     "Le moteur web a été mis à jour et doit redémarrer pour ouvrir de nouvelles fenêtres. La page "
     "sera rechargée.",
     "_Redémarrer", "Plus _tard", "Enregistrer le fichier", "{file} n'a pas pu être enregistré.",
     "{file} a été bloqué par un contrôle de sécurité et n'a pas été enregistré.",
     "{file} n'a pas pu être enregistré : le disque est plein.",
     "Le programme est déjà ouvert mais n'a pas pu être joint : ce lancement et tout lien qu'il "
     "contient n'ont pas été transmis. Veuillez réessayer."},
    // es
    {"Esta página no responde. Puedes esperar o volver a cargarla.", "_Esperar", "_Recargar",
     "{host} quiere mostrar notificaciones.", "_Permitir", "_Bloquear",
     "Microsoft Edge WebView2 Runtime no está instalado en este equipo. Es necesario para mostrar "
     "la ventana de este programa.\n\nInstálalo desde:\n{url}",
     "Microsoft Edge WebView2 Runtime {version} está instalado en este equipo, pero no se pudo "
     "iniciar (error {code}). Es necesario para mostrar la ventana de este programa. Reiniciar el "
     "equipo puede ayudar.",
     "El motor web se detuvo y no se pudo reiniciar.", "_Reintentar", "_Cerrar",
     "El motor web se ha actualizado y debe reiniciarse para abrir ventanas nuevas. La página se "
     "volverá a cargar.",
     "_Reiniciar", "_Más tarde", "Guardar archivo", "No se pudo guardar {file}.",
     "{file} fue bloqueado por una comprobación de seguridad y no se guardó.",
     "No se pudo guardar {file}: el disco está lleno.",
     "El programa ya está abierto, pero no se pudo contactar con él, así que este inicio y "
     "cualquier enlace que contenga no se le pasaron. Inténtalo de nuevo."},
    // ru
    {"Страница не отвечает. Можно подождать или перезагрузить её.", "_Подождать", "Пе_резагрузить",
     "{host} хочет показывать уведомления.", "_Разрешить", "_Запретить",
     "Microsoft Edge WebView2 Runtime не установлен на этом компьютере. Он нужен, чтобы показать "
     "окно этой программы.\n\nУстановите его отсюда:\n{url}",
     "Microsoft Edge WebView2 Runtime {version} установлен на этом компьютере, но не запустился "
     "(ошибка {code}). Он нужен, чтобы показать окно этой программы. Может помочь перезагрузка "
     "компьютера.",
     "Веб-движок остановился, и его не удалось перезапустить.", "_Повторить", "_Закрыть",
     "Веб-движок обновлён, и для открытия новых окон его нужно перезапустить. Страница загрузится "
     "заново.",
     "_Перезапустить", "П_озже", "Сохранение файла", "Не удалось сохранить {file}.",
     "{file} заблокирован проверкой безопасности и не сохранён.",
     "Не удалось сохранить {file}: диск заполнен.",
     "Программа уже запущена, но связаться с ней не удалось, поэтому этот запуск и ссылка в нём не "
     "переданы. Попробуйте ещё раз."},
    // ar
    {"هذه الصفحة لا تستجيب. يمكنك الانتظار أو إعادة تحميلها.", "_انتظار", "_إعادة التحميل",
     "يريد {host} عرض الإشعارات.", "_سماح", "_رفض",
     "بيئة التشغيل Microsoft Edge WebView2 Runtime غير مثبتة على هذا الكمبيوتر. وهي مطلوبة لعرض "
     "نافذة هذا البرنامج.\n\nيرجى تثبيتها من:\n{url}",
     "بيئة التشغيل Microsoft Edge WebView2 Runtime {version} مثبتة على هذا الكمبيوتر لكنها لم "
     "تبدأ (الخطأ {code}). وهي مطلوبة لعرض نافذة هذا البرنامج. قد تساعد إعادة تشغيل الكمبيوتر.",
     "توقف محرك الويب وتعذرت إعادة تشغيله.", "_إعادة المحاولة", "إ_غلاق",
     "تم تحديث محرك الويب ويجب إعادة تشغيله لفتح نوافذ جديدة. ستتم إعادة تحميل الصفحة.",
     "_إعادة التشغيل", "_لاحقًا", "حفظ الملف", "تعذر حفظ {file}.", "حظر فحص أمني {file} ولم يُحفظ.",
     "تعذر حفظ {file}: القرص ممتلئ.",
     "البرنامج يعمل بالفعل لكن تعذر الوصول إليه، لذلك لم يُمرَّر هذا التشغيل ولا أي رابط فيه. يرجى "
     "المحاولة مرة أخرى."},
    // de
    {"Diese Seite reagiert nicht. Du kannst warten oder sie neu laden.", "_Warten", "_Neu laden",
     "{host} möchte Benachrichtigungen anzeigen.", "_Erlauben", "_Blockieren",
     "Die Microsoft Edge WebView2 Runtime ist auf diesem Computer nicht installiert. Sie wird "
     "benötigt, um das Fenster dieses Programms anzuzeigen.\n\nInstalliere sie von:\n{url}",
     "Die Microsoft Edge WebView2 Runtime {version} ist auf diesem Computer installiert, ließ sich "
     "aber nicht starten (Fehler {code}). Sie wird benötigt, um das Fenster dieses Programms "
     "anzuzeigen. Ein Neustart des Computers kann helfen.",
     "Die Web-Engine wurde beendet und konnte nicht neu gestartet werden.", "_Wiederholen",
     "_Schließen",
     "Die Web-Engine wurde aktualisiert und muss neu starten, um neue Fenster zu öffnen. Die Seite "
     "wird neu geladen.",
     "_Neu starten", "_Später", "Datei speichern", "{file} konnte nicht gespeichert werden.",
     "{file} wurde von einer Sicherheitsprüfung blockiert und nicht gespeichert.",
     "{file} konnte nicht gespeichert werden: Der Datenträger ist voll.",
     "Das Programm läuft bereits, war aber nicht erreichbar; dieser Start und ein Link darin "
     "wurden nicht weitergegeben. Bitte versuche es erneut."},
    // pt
    {"Esta página não está respondendo. Você pode esperar ou recarregá-la.", "_Esperar",
     "_Recarregar", "{host} quer mostrar notificações.", "_Permitir", "_Bloquear",
     "O Microsoft Edge WebView2 Runtime não está instalado neste computador. Ele é necessário "
     "para mostrar a janela deste programa.\n\nInstale-o a partir de:\n{url}",
     "O Microsoft Edge WebView2 Runtime {version} está instalado neste computador, mas não pôde "
     "ser iniciado (erro {code}). Ele é necessário para mostrar a janela deste programa. "
     "Reiniciar o computador pode ajudar.",
     "O mecanismo web parou e não pôde ser reiniciado.", "_Tentar de novo", "_Fechar",
     "O motor web foi atualizado e precisa de reiniciar para abrir novas janelas. A página será "
     "recarregada.",
     "_Reiniciar", "Mais _tarde", "Salvar arquivo", "Não foi possível salvar {file}.",
     "{file} foi bloqueado por uma verificação de segurança e não foi salvo.",
     "Não foi possível salvar {file}: o disco está cheio.",
     "O programa já está aberto, mas não foi possível alcançá-lo, por isso este início e qualquer "
     "link nele não foram repassados. Tente novamente."},
    // it
    {"Questa pagina non risponde. Puoi attendere o ricaricarla.", "_Attendi", "_Ricarica",
     "{host} vuole mostrare notifiche.", "_Consenti", "_Blocca",
     "Microsoft Edge WebView2 Runtime non è installato su questo computer. È necessario per "
     "mostrare la finestra di questo programma.\n\nInstallalo da:\n{url}",
     "Microsoft Edge WebView2 Runtime {version} è installato su questo computer ma non si è "
     "avviato (errore {code}). È necessario per mostrare la finestra di questo programma. "
     "Riavviare il computer può aiutare.",
     "Il motore web si è arrestato e non è stato possibile riavviarlo.", "_Riprova", "_Chiudi",
     "Il motore web è stato aggiornato e deve riavviarsi per aprire nuove finestre. La pagina "
     "verrà ricaricata.",
     "_Riavvia", "_Più tardi", "Salva file", "Impossibile salvare {file}.",
     "{file} è stato bloccato da un controllo di sicurezza e non è stato salvato.",
     "Impossibile salvare {file}: il disco è pieno.",
     "Il programma è già aperto ma non è stato possibile raggiungerlo, quindi questo avvio e ogni "
     "link in esso non sono stati passati. Riprova."},
}};

// Lowercases only A to Z, whatever the C locale: "EN" becomes "en", and bytes of non-ASCII letters
// pass unchanged.
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The comparison is exact, so a code not in UI_LANGUAGES, such as "EN" or "en-US", falls back to
// row 0. The index serves both TEXTS and the canonical UI_LANGUAGES entry that choose_language
// returns.
std::size_t language_row(std::string_view language) {
  const auto* found = std::ranges::find(UI_LANGUAGES, language);
  return found == UI_LANGUAGES.end() ? 0 : static_cast<std::size_t>(found - UI_LANGUAGES.begin());
}

}  // namespace

// Only the first preferred tag is used: for ["de-AT", "fr"], "de" is looked up and "fr" is never
// tried. An empty list also gives row 0.
std::string_view choose_language(std::span<const std::string> preferred) {
  if (preferred.empty()) return UI_LANGUAGES[0];
  // substr copes with short tags: "x" stays "x" and finds no row, and an empty tag gives row 0.
  std::string code = preferred.front().substr(0, 2);
  std::ranges::transform(code, code.begin(), ascii_lower);
  // iw is the withdrawn ISO 639 code for Hebrew; it is mapped so that such locales get the he row.
  if (code == "iw") code = "he";
  return UI_LANGUAGES[language_row(code)];
}

// Returns a view into the static table, valid for the whole run. An unknown language reads row 0;
// text has to be below UI_TEXT_COUNT, because the index is used as given.
std::string_view ui_text(UiText text, std::string_view language) {
  return TEXTS[language_row(language)][static_cast<std::size_t>(text)];
}

// Exact match only, as choose_language returns the codes; "AR" or "he-IL" give false.
bool is_right_to_left(std::string_view language) {
  return language == "he" || language == "ar";
}

// Scans text once, and at each "{" tries the names in order; the first name that is followed by
// "}" is replaced by its value. Values are not rescanned, so a value holding "{host}" stays as it
// is. "{host} wants" with host=example.org gives "example.org wants", while "{hostx}" or an
// unknown name is copied unchanged.
std::string fill_text(std::string_view text,
                      std::span<const std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    bool replaced = false;
    if (text[at] == '{') {
      for (const auto& [name, value] : values) {
        // end is where the closing brace must stand: at 0 with the name "file", end is 5, so
        // text[1..4] must read "file" and text[5] must be "}".
        const std::size_t end = at + 1 + name.size();
        if (end < text.size() && text.substr(at + 1, name.size()) == name && text[end] == '}') {
          out += value;
          at = end + 1;
          replaced = true;
          break;
        }
      }
    }
    // Anything not replaced, including a lone "{", is copied one byte at a time, which keeps UTF-8
    // sequences intact.
    if (!replaced) out += text[at++];
  }
  return out;
}

// Turns each underscore into marker and doubles any marker already in the label so that it shows
// literally. With "&", "Save _File & Exit" becomes "Save &File && Exit". With "_", each underscore
// stays single because the first branch wins, so a label can never show a literal underscore.
std::string access_key_text(std::string_view label, char marker) {
  std::string out;
  // The +1 allows for one doubled marker; more make the string grow as needed.
  out.reserve(label.size() + 1);
  for (const char c : label) {
    if (c == '_') {
      out += marker;
    } else if (c == marker) {
      out += marker;
      out += marker;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace shell
