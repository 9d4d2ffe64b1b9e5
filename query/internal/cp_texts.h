// CP1251 texts of the query languages: operator words, keywords and
// warnings (the source is UTF-8, so the bytes are escaped; the tests compare
// them with their UTF-8 spelling).
#pragma once

namespace query::internal {

// !И
inline constexpr char kOpNotAndRu[] = "!\xC8";
// ИЛИ
inline constexpr char kOpOrRu[] = "\xC8\xCB\xC8";
// КОЭФ_
inline constexpr char kOpCoefRu[] = "\xCA\xCE\xDD\xD4_";
// МИНУС
inline constexpr char kOpMinusRu[] = "\xCC\xC8\xCD\xD3\xD1";
// _РЯДОМ
inline constexpr char kOpNearRu[] = "_\xD0\xDF\xC4\xCE\xCC";
// ВКОНЦЕ
inline constexpr char kOpInEndRu[] = "\xC2\xCA\xCE\xCD\xD6\xC5";
// ВПРЕДЛ
inline constexpr char kOpInSentRu[] = "\xC2\xCF\xD0\xC5\xC4\xCB";
// _ВНУТРИ
inline constexpr char kOpIncludeRu[] = "_\xC2\xCD\xD3\xD2\xD0\xC8";
// ВНАЧАЛЕ
inline constexpr char kOpInBegRu[] = "\xC2\xCD\xC0\xD7\xC0\xCB\xC5";
// _НЕТВНУТРИ
inline constexpr char kOpNonIncludeRu[] = "_\xCD\xC5\xD2\xC2\xCD\xD3\xD2\xD0\xC8";
// МИН_РАНГ_
inline constexpr char kOpMinRankRu[] = "\xCC\xC8\xCD_\xD0\xC0\xCD\xC3_";
// МAКС_РАНГ_
inline constexpr char kOpMaxRankRu[] =
    "\xCC"
    "A\xCA\xD1_\xD0\xC0\xCD\xC3_";
// ВОКНЕ
inline constexpr char kOpInWinRu[] = "\xC2\xCE\xCA\xCD\xC5";
// Ошибочное число скобок в запросе "(" ")"
inline constexpr char kWarnBrackets[] =
    "\xCE\xF8\xE8\xE1\xEE\xF7\xED\xEE\xE5 \xF7\xE8\xF1\xEB\xEE \xF1\xEA\xEE\xE1\xEE\xEA \xE2 "
    "\xE7\xE0\xEF\xF0\xEE\xF1\xE5 \"(\" \")\"";
// Слишком глубокая вложенность скобок в запросе
inline constexpr char kWarnDepth[] =
    "\xD1\xEB\xE8\xF8\xEA\xEE\xEC \xE3\xEB\xF3\xE1\xEE\xEA\xE0\xFF "
    "\xE2\xEB\xEE\xE6\xE5\xED\xED\xEE\xF1\xF2\xFC \xF1\xEA\xEE\xE1\xEE\xEA \xE2 "
    "\xE7\xE0\xEF\xF0\xEE\xF1\xE5";
// Рубрика ссылается сама на себя:
inline constexpr char kWarnRubricLoop[] =
    "\xD0\xF3\xE1\xF0\xE8\xEA\xE0 \xF1\xF1\xFB\xEB\xE0\xE5\xF2\xF1\xFF \xF1\xE0\xEC\xE0 \xED\xE0 "
    "\xF1\xE5\xE1\xFF: ";
// Неизвестный тип поисковой сущности в запросе: [
inline constexpr char kWarnUnknownKeyword[] =
    "\xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xFB\xE9 \xF2\xE8\xEF "
    "\xEF\xEE\xE8\xF1\xEA\xEE\xE2\xEE\xE9 \xF1\xF3\xF9\xED\xEE\xF1\xF2\xE8 \xE2 "
    "\xE7\xE0\xEF\xF0\xEE\xF1\xE5: [";
// Ошибка в запросе с удаленному серверу: [
inline constexpr char kWarnRemote[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2 \xE7\xE0\xEF\xF0\xEE\xF1\xE5 \xF1 "
    "\xF3\xE4\xE0\xEB\xE5\xED\xED\xEE\xEC\xF3 \xF1\xE5\xF0\xE2\xE5\xF0\xF3: [";
// ВСЕ
inline constexpr char kDocAllRu[] = "\xC2\xD1\xC5";
// ДОКУМЕНТ
inline constexpr char kKwDocumentRu[] = "\xC4\xCE\xCA\xD3\xCC\xC5\xCD\xD2";
// ЗАПРОС_N
inline constexpr char kKwQueryNRu[] = "\xC7\xC0\xCF\xD0\xCE\xD1_N";
// ЗАПРОС_№
inline constexpr char kKwQueryNumRu[] = "\xC7\xC0\xCF\xD0\xCE\xD1_\xB9";
// ТЕГ
inline constexpr char kKwTagRu[] = "\xD2\xC5\xC3";
// ПОДОБНЫЕ_ДОК
inline constexpr char kKwSimilarRu[] = "\xCF\xCE\xC4\xCE\xC1\xCD\xDB\xC5_\xC4\xCE\xCA";

}  // namespace query::internal
