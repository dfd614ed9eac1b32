/*
 * Builds the search result page as one HTML string: RenderResultPage writes the head, a header
 * row, one row per song and a closing summary row. It escapes the keyword and link URLs with
 * HtmlEscape, while names go through NameCellText unescaped, which uses a local ReplaceAll so no
 * name can imitate the separators clients split on.
 */
#include "catalog/routes/result_page.h"

#include "catalog/text/utf8.h"

namespace catalog {

std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

namespace {

// Replaces every `from`, also those that share a character with a replaced one ("a - - b"
// has two " - "); `to` must not hold `from`.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // Each search restarts one byte after the last match, so it may look inside the inserted `to`;
  // if `to` contained `from`, the loop would never end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string NameCellText(std::string_view name, bool singer) {
  std::string text = WithoutControlCharacters(MakeValidUtf8(name));
  ReplaceAll(text, " - ", " \u2013 ");
  // Only the last character is replaced, so "Name -" becomes "Name –" and the " - " that
  // RenderResultPage puts after the singer stays the cell's first separator.
  if (singer && text.ends_with(" -")) text.replace(text.size() - 1, 1, "\u2013");
  ReplaceAll(text, "<td class=\"song-bitrate\">", "\uFF1Ctd class=\"song-bitrate\">");
  return text;
}

std::string RenderResultPage(const ResultPage& page) {
  std::string html;
  html += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n";
  html += "<title>Vorel 曲库 - " + HtmlEscape(page.keyword) + "</title></head>\n<body>\n";
  html += "<h1>搜索：" + HtmlEscape(page.keyword) + "</h1>\n";
  html += "<table class=\"song-list\">\n";
  html += "<tr><th>歌曲</th><th>品质</th></tr>";
  for (const ResultRow& row : page.rows) {
    html += "<tr><td width=70% class=\"song-name\">";
    html += NameCellText(row.singer, true) + " - " + NameCellText(row.name, false);
    html += "</td><td class=\"song-bitrate\">";
    for (const ResultLink& link : row.links) {
      html += "<a href=\"" + HtmlEscape(link.url) + "\" class=\"" + link.qualityWord + "\">" +
              link.qualityLabel + "</a>";
    }
    html += "</td></tr>";
  }
  // pageIndex counts from 0 and is shown from 1: index 2 of 5 pages reads "第 3 页 / 共 5 页".
  html += "<tr><td colspan=2 class=\"page-info\">共 " + std::to_string(page.matchCount) + " 首，第 " +
          std::to_string(page.pageIndex + 1) + " 页 / 共 " + std::to_string(page.pageCount) +
          " 页</td></tr>\n";
  html += "</table>\n</body></html>\n";
  return html;
}

}  // namespace catalog
