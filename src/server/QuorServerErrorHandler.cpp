#include "server/QuorServerErrorHandler.h"

#include "library/QuorUtil.h"

namespace quor {

// Only the body's content: the frame supplies the document around it, so the served page stays
// one well-formed document.
std::string BuildNotFoundPage(std::string_view MissingTitle, std::string_view LibraryName) {
  // The search for what was asked for is the likeliest way on from a dead end.
  const std::string search =
      MissingTitle.empty() || LibraryName.empty()
          ? std::string("/")
          : "/" + LibraryUrlSegment(LibraryName) + "/0/Suche?q=" + UrlEncodeParam(MissingTitle);
  std::string page;
  page += "    <h2>Dokument nicht gefunden</h2>\r\n";
  page +=
      "    <p><b>Die von Ihnen gew\xE4hlte Adresse/URL ist auf unserem Server nicht bzw. nicht "
      "mehr vorhanden.</b></p>\r\n";
  page +=
      "    <p>M\xF6glicherweise haben Sie einen veralteten Link bzw. ein altes Bookmark "
      "verwendet.</p>\r\n";
  page +=
      "    <p>Versuchen Sie den von Ihnen gew\xFCnschten Inhalt \xFC"
      "ber unsere " +
      Link(search, "Volltextsuche") + " zu finden.</p>\r\n";
  page += "    <p>Sollten Sie Fragen zu unserem Angebot haben, so schreiben Sie uns bitte eine " +
          Link(std::string("mailto:") + PublisherMail, "E-Mail") + ".</p>\r\n";
  return page;
}

}  // namespace quor
