/*
 * Builds the advanced search form and turns a submitted form back into results-page parameters.
 * SplitQuery takes a query apart into phrase, required words and alternatives, and BuildForm uses
 * it to prefill the form through a TQuickString line buffer. BuildQuery goes the other way and
 * keeps no state either.
 */
#include "search/QuorServerSearchExt.h"

#include "containers/ZZZQuickString.h"
#include "library/QuorUtil.h"
#include "text/ZZZCharsets.h"
#include "text/ZZZStrings.h"

namespace quor {
namespace {

void AppendWord(std::string& Field, std::string_view Word) {
  if (!Field.empty()) Field += ' ';
  Field += Word;
}

// The caption of a field is its label (the field's id is "quorEX" and its name), so a screen
// reader names the field by it.
void AddCaption(TQuickString& Form, std::string_view Caption, std::string_view Name) {
  Form.AddLine("  <div class=\"quorEXLeft\"><label for=\"quorEX" + std::string(Name) + "\">" +
               std::string(Caption) + "</label></div>");
}

void AddField(TQuickString& Form, std::string_view Caption, std::string_view Name,
              std::string_view Value) {
  AddCaption(Form, Caption, Name);
  Form.AddLine("  <div class=\"quorEXRight\">");
  Form.AddLine("    <input type=\"text\" name=\"" + std::string(Name) + "\" id=\"quorEX" +
               std::string(Name) + "\" size=\"50\" value=\"" + Utf8ToMarkup(Value) + "\" />");
  Form.AddLine("  </div>");
}

void AddCheckBox(TQuickString& Form, std::string_view Caption, std::string_view Name,
                 std::string_view Value, bool On) {
  AddCaption(Form, Caption, Name);
  Form.AddLine("  <div class=\"quorEXRight\">");
  Form.AddLine("    <input type=\"checkbox\" name=\"" + std::string(Name) + "\" id=\"quorEX" +
               std::string(Name) + "\" value=\"" + std::string(Value) + "\" " +
               (On ? "checked=\"checked\"" : "") + "/>");
  Form.AddLine("  </div>");
}

}  // namespace

TSplitQuery TQuorServerSearchExt::SplitQuery(std::string_view Query) {
  TSplitQuery fields;
  // Brackets are removed before the split, so a group such as "(a|b)" reaches the loop as plain
  // words.
  std::string text = RemoveCharSet(NormalizeQuery(Query), TCharSet().Add('(').Add(')'));
  std::string inner;
  // Only the first quoted pair becomes the phrase; the next step drops any other quotation marks,
  // so their words end up among the ordinary ones.
  if (CutBetween(text, "\"", "\"", text, inner)) fields.Phrase = std::string(Trim(inner));
  // The trailing space ends the last word, so the loop below flushes it without a separate step
  // after the loop.
  text = std::string(Trim(CollapseSpaces(RemoveCharSet(text, TCharSet().Add('"'))))) + ' ';

  // A word joined to a neighbour by "|" is one of the alternatives.
  std::string word;
  // Set by a "|", it sends the next word to AnyWords as well: for "a b|c d" the loop puts b (ended
  // by the bar) and c (after it) into AnyWords as "b c", and a and d into AllWords as "a d".
  bool after_bar = false;
  for (const char c : text) {
    if (c != ' ' && c != '|') {
      word += c;
      continue;
    }
    if (!word.empty()) {
      AppendWord(c == '|' || after_bar ? fields.AnyWords : fields.AllWords, word);
      word.clear();
      after_bar = false;
    }
    if (c == '|') after_bar = true;
  }
  return fields;
}

std::string TQuorServerSearchExt::BuildForm(std::string_view LibraryName, std::string_view Query,
                                            bool TitlesOnly, bool ImagesOnly, bool Tolerant) {
  const TSplitQuery fields = SplitQuery(Query);
  TQuickString form;
  form.AddLine("<h2>Erweiterte Suche</h2>");
  form.AddLine(
      "<p>Hier k\xF6nnen Sie Ihre Suchanfrage so pr\xE4zisieren, da\xDF Sie schneller zum "
      "gew\xFCnschten Suchergebnis kommen.</p>");
  form.AddLine("");
  form.AddLine("<form method=\"get\" action=\"/" + UrlEncodeParam(LibraryName) +
               "/0/Profisuche\" accept-charset=\"utf-8\">");
  form.AddLine("  <div class=\"quorEXLine\">");
  AddField(form, "Mit <b>allen</b> W\xF6rtern", "a", fields.AllWords);
  AddField(form, "Mit der <b>genauen Wortgruppe</b>", "c", fields.Phrase);
  AddField(form, "Mit <b>irgendeinem</b> der W\xF6rter", "o", fields.AnyWords);
  AddCheckBox(form, "Schreibweisentolerant", "h", "1", Tolerant);
  AddCheckBox(form, "Nur in Stichw\xF6rtern suchen", "lo", "1", TitlesOnly);
  // This box can't be named "o", because the any-words field already has that name; BuildQuery
  // writes the option as "o=i".
  AddCheckBox(form, "Nur in Bildern suchen", "sco", "i", ImagesOnly);
  form.AddLine("  <div class=\"quorEXLeft\">&nbsp;</div>");
  form.AddLine("  <div class=\"quorEXRight\">");
  form.AddLine("    <input type=\"submit\" value=\"Suche\" />");
  form.AddLine("  </div>");
  form.AddLine("  </div>");
  form.AddLine("</form>");
  std::string html;
  form.GetText(html);
  return html;
}

std::string TQuorServerSearchExt::BuildQuery(std::string_view AllWords, std::string_view Phrase,
                                             std::string_view AnyWords, bool TitlesOnly,
                                             bool ImagesOnly, bool Tolerant) {
  const std::string_view all = Trim(AllWords);
  const std::string_view phrase = Trim(Phrase);
  // Each single space becomes an alternative, so "c d" gives "c ODER d".
  const std::string any = ReplaceAll(Trim(AnyWords), " ", " ODER ");
  std::string query;
  if (!phrase.empty()) query = "\"" + std::string(phrase) + "\"";
  if (!all.empty()) query += " " + std::string(all);
  // For phrase "x y", all words "a b" and any words "c d" the query is "\"x y\" a b (c ODER d)";
  // the alternatives are bracketed only when other terms come before them.
  if (!any.empty()) {
    if (!query.empty()) {
      query += " (" + any + ")";
    } else {
      query = any;
    }
  }
  // Trimming drops the leading space left when the phrase is empty. Only the query needs encoding;
  // the option parameters are fixed ASCII.
  std::string params = "q=" + UrlEncodeParam(Trim(query));
  if (Tolerant) params += "&h=1";
  if (TitlesOnly) params += "&lo=1";
  if (ImagesOnly) params += "&o=i";
  return params;
}

}  // namespace quor
