#include "images/QuorUtilThumbs.h"

#include "library/QuorLibraries.h"
#include "library/QuorLibrary.h"
#include "library/QuorUtil.h"
#include "text/ZZZStrings.h"

namespace quor {
namespace {

constexpr int ThumbBox = 120;
constexpr int PlaceholderSize = 75;

// The full name of the picture that shows entry Index: "I/" + name in the picture namespace,
// the property "i" elsewhere (empty when the entry names none). Drawings are stored as PNG
// renderings under the drawing's name plus ".png".
std::string PictureName(TQuorLibrary& Library, int Index) {
  std::string name = Library.EntryNamespace(Index) == 'I' ? "I/" + Library.EntryName(Index)
                                                          : Library.EntryProperty(Index, "i");
  if (name.size() >= 4 && LowerAscii(std::string_view(name).substr(name.size() - 4)) == ".svg")
    name += ".png";
  return name;
}

std::string Frame(std::string_view LinkUrl, const std::string& Image) {
  return "<div class=\"quorTH\">\r\n  <div class=\"quorTHImage\">\r\n" + Link(LinkUrl, Image) +
         "\r\n  </div>\r\n</div>\r\n";
}

}  // namespace

std::string Thumbnail(const TQuorLibraries& Set, TQuorLibrary& Library, int Index,
                      std::string_view LinkUrl) {
  // The picture is the link's only content, so its text names the article the link leads to.
  // Read before the images library's lock: a data library's lock comes first.
  const std::string alt = Library.EntryTitleHTML(Index);
  TQuorLibrary* images =
      Library.ImagesLibraryNumber >= 0 ? Set.Library(Library.ImagesLibraryNumber) : nullptr;
  if (images != nullptr) {
    const std::string name = PictureName(Library, Index);
    TQuorLibraryLock lock(*images);
    int picture = -1;
    if (!name.empty() && images->FindEntry(name, picture)) {
      const int width = images->EntryPropertyInt(picture, "w", 0);
      const int height = images->EntryPropertyInt(picture, "h", 0);
      if (width > 0 && height > 0) {
        const RImageSize size = FitImageSize(width, height, ThumbBox, ThumbBox, false);
        const std::string image = ImageTag(
            images->NameUTF8(), images->EntryNamespace(picture), images->EntryName(picture), "",
            alt, size.Width, size.Height, width, height, false, false, Set.ImageCheckKey);
        return Frame(LinkUrl, image);
      }
    }
  }
  return Frame(LinkUrl, ImageTag("", '-', "emptysquare.png", "", alt, PlaceholderSize,
                                 PlaceholderSize, 0, 0, false, false, Set.ImageCheckKey));
}

}  // namespace quor
