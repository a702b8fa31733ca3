// Day.js locales of the supported languages, loaded with the shell.
import "dayjs/locale/ar";
import "dayjs/locale/de";
import "dayjs/locale/es";
import "dayjs/locale/fa";
import "dayjs/locale/id";
import "dayjs/locale/ja";
import "dayjs/locale/ko";
import "dayjs/locale/pt";
import "dayjs/locale/ru";
import "dayjs/locale/tr";
import "dayjs/locale/vi";
import "dayjs/locale/zh-cn";
import "dayjs/locale/zh-tw";

export const DATE_LOCALES_LOADED = new Set(["en", "ar", "de", "es", "fa", "id", "ja", "ko", "pt", "ru", "tr", "vi", "zh-cn", "zh-tw"]);
