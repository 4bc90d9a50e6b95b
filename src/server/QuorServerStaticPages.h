// Files of the "Static" folder of the data directory that belong to no library.
#pragma once

#include <string>
#include <string_view>

#include "containers/ZZZDate.h"

namespace quor {

class TQuorServerStaticPages {
 public:
  // DataDir ends in "/". Stateless otherwise: any number of threads may call GetPage.
  explicit TQuorServerStaticPages(std::string DataDir) : DataDir_(std::move(DataDir)) {}

  // Content gets the file's bytes; IsFragment tells whether an HTML file needs the page frame.
  // False for unsafe names, missing files and failed or short reads.
  bool GetPage(std::string_view Name, std::string& Content, bool& IsFragment,
               TDateTime& LastModified) const;

  // False for names that could leave the static folder: "..", "/" or "\" anywhere.
  static bool IsSafeName(std::string_view Name);

 private:
  std::string DataDir_;
};

}  // namespace quor
