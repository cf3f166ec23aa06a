"use strict";
// What the built-in pages (the start page and the error page) share, served beside them: their
// texts in nine languages, the rule that picks the language and the writing direction, and the
// countdown to the next try by itself. Each page's own script, after this one, wires it up. Only
// declarations here: nothing runs until a page calls it.

// By language, the languages of the program's own texts: the start page's offline notice and the
// error page (each a title and a message), the button label, the wait before the next try by
// itself ("#" stands for the seconds left) and the spinner's label for assistive technology.
// "en" is the fallback.
const PAGE_TEXT = {
  en: {
    offline: ["You're offline", "Kestrova Poker needs an internet connection. Check your connection and try again."],
    failed: ["This page didn't load", "Kestrova Poker could not open the page. Check your connection and try again."],
    retry: "Try again",
    wait: "Trying again in # s",
    loading: "Loading",
  },
  he: {
    offline: ["אין חיבור לאינטרנט", "Kestrova Poker צריך חיבור לאינטרנט. בדקו את החיבור ונסו שוב."],
    failed: ["הדף לא נטען", "Kestrova Poker לא הצליח לפתוח את הדף. בדקו את החיבור ונסו שוב."],
    retry: "נסו שוב",
    wait: "ניסיון נוסף בעוד # שנ׳",
    loading: "בטעינה",
  },
  fr: {
    offline: ["Vous êtes hors ligne", "Kestrova Poker a besoin d'une connexion internet. Vérifiez votre connexion et réessayez."],
    failed: ["La page ne s'est pas chargée", "Kestrova Poker n'a pas pu ouvrir la page. Vérifiez votre connexion et réessayez."],
    retry: "Réessayer",
    wait: "Nouvel essai dans # s",
    loading: "Chargement",
  },
  es: {
    offline: ["Sin conexión", "Kestrova Poker necesita conexión a internet. Revisa tu conexión e inténtalo de nuevo."],
    failed: ["La página no se cargó", "Kestrova Poker no pudo abrir la página. Revisa tu conexión e inténtalo de nuevo."],
    retry: "Reintentar",
    wait: "Reintentando en # s",
    loading: "Cargando",
  },
  ru: {
    offline: ["Нет подключения", "Для Kestrova Poker нужен интернет. Проверьте подключение и попробуйте снова."],
    failed: ["Страница не загрузилась", "Kestrova Poker не удалось открыть страницу. Проверьте подключение и попробуйте снова."],
    retry: "Повторить",
    wait: "Повтор через # с",
    loading: "Загрузка",
  },
  ar: {
    offline: ["لا يوجد اتصال", "يحتاج Kestrova Poker إلى اتصال بالإنترنت. تحقق من اتصالك وحاول مرة أخرى."],
    failed: ["لم يتم تحميل الصفحة", "تعذر على Kestrova Poker فتح الصفحة. تحقق من اتصالك وحاول مرة أخرى."],
    retry: "إعادة المحاولة",
    wait: "إعادة المحاولة خلال # ث",
    loading: "جارٍ التحميل",
  },
  de: {
    offline: ["Du bist offline", "Kestrova Poker braucht eine Internetverbindung. Prüfe deine Verbindung und versuche es erneut."],
    failed: ["Die Seite wurde nicht geladen", "Kestrova Poker konnte die Seite nicht öffnen. Prüfe deine Verbindung und versuche es erneut."],
    retry: "Erneut versuchen",
    wait: "Neuer Versuch in # s",
    loading: "Wird geladen",
  },
  pt: {
    offline: ["Você está offline", "O Kestrova Poker precisa de conexão com a internet. Verifique sua conexão e tente novamente."],
    failed: ["A página não carregou", "O Kestrova Poker não conseguiu abrir a página. Verifique sua conexão e tente novamente."],
    retry: "Tentar de novo",
    wait: "Nova tentativa em # s",
    loading: "Carregando",
  },
  it: {
    offline: ["Sei offline", "Kestrova Poker ha bisogno di una connessione internet. Controlla la connessione e riprova."],
    failed: ["La pagina non si è caricata", "Kestrova Poker non è riuscito ad aprire la pagina. Controlla la connessione e riprova."],
    retry: "Riprova",
    wait: "Nuovo tentativo tra # s",
    loading: "Caricamento",
  },
};

// Written right to left.
const RIGHT_TO_LEFT = ["he", "ar"];

// The waits before each try by itself: soon at first, then less often, never more than 30 s
// apart. Each is cut by up to a fifth at random, so that clients that lost the site together do
// not all come back in the same second.
const RETRY_DELAYS_S = [2, 4, 8, 15, 30];

// The first preferred language of the engine (else its single one, else "en"), as two lower-case
// letters; "iw" is Hebrew's old code.
function chooseLanguage() {
  const first = navigator.languages && navigator.languages[0];
  const code = (first || navigator.language || "en").slice(0, 2).toLowerCase();
  return code === "iw" ? "he" : code;
}

// Gives the document the language `code` (English when the table has no texts for it) and its
// writing direction, writes the texts of `kind` ("offline" or "failed") and the button label as
// plain text into the elements "title", "body" and "retry", and returns the language's texts.
function applyLanguage(code, kind) {
  const known = Object.prototype.hasOwnProperty.call(PAGE_TEXT, code);
  const texts = PAGE_TEXT[known ? code : "en"];
  const root = document.documentElement;
  root.lang = known ? code : "en";
  root.dir = RIGHT_TO_LEFT.includes(code) ? "rtl" : "ltr";
  const [title, body] = texts[kind];
  document.getElementById("title").textContent = title;
  document.getElementById("body").textContent = body;
  document.getElementById("retry").textContent = texts.retry;
  return texts;
}

// Counts down to the next try by itself after `earlierTries` failed ones, a second at a time on
// the element `shown` (`waitText` with "#" for the seconds left), from the page's monotonic
// clock (a timer may fire late in a page the engine throttles); calls `whenDue` once the wait is
// over. Returns the function that stops it.
function countDown(earlierTries, shown, waitText, whenDue) {
  const base = RETRY_DELAYS_S[Math.min(earlierTries, RETRY_DELAYS_S.length - 1)];
  const due = performance.now() + Math.round(base * (1 - Math.random() / 5)) * 1000;
  let timer = null;
  const tick = () => {
    const left = due - performance.now();
    const seconds = Math.ceil(left / 1000);
    if (seconds <= 0) {
      whenDue();
      return;
    }
    shown.textContent = waitText.replace("#", String(seconds));
    shown.hidden = false;
    timer = setTimeout(tick, left - (seconds - 1) * 1000);
  };
  tick();
  return () => clearTimeout(timer);
}
