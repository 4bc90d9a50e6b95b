/*
 * Serves files of the "Static" folder under the data directory by name. GetPage turns away unsafe
 * names, reads the file through CopyFileInsideToStream with the folder passed alongside the path,
 * then reports the file's date and whether an HTML file is a fragment.
 */
#include "server/QuorServerStaticPages.h"

#include "containers/ZZZUtilFile.h"

namespace quor {

bool TQuorServerStaticPages::IsSafeName(std::string_view Name) {
  return Name.find("..") == std::string_view::npos && Name.find('/') == std::string_view::npos &&
         Name.find('\\') == std::string_view::npos;
}

bool TQuorServerStaticPages::GetPage(std::string_view Name, std::string& Content, bool& IsFragment,
                                     TDateTime& LastModified) const {
  // Cleared first, so every false return leaves Content empty and IsFragment false; LastModified
  // is set only on success.
  Content.clear();
  IsFragment = false;
  // An empty name would be the folder itself; a NUL would cut the path short.
  if (Name.empty() || !IsSafeName(Name) || Name.find('\0') != std::string_view::npos) return false;
  const std::string folder = DataDir_ + "Static";
  const std::string path = folder + "/" + std::string(Name);
  if (!CopyFileInsideToStream(folder, path, Content)) return false;
  LastModified = FileDate(path);
  // The check is case-sensitive and at the first byte.
  IsFragment = Name.ends_with(".html") && !Content.starts_with("<!DOCTYPE html");
  return true;
}

}  // namespace quor
