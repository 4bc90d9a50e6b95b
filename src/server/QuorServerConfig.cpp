/*
 * Fills TQuorServerConfig from an INI text. Load reads the whole file, and TIniText splits it into
 * lines once. Each Find then scans those lines for a section block and a key, and the Read methods
 * turn the text found into a string, an address list or an int32. A key that is missing or does
 * not parse leaves its field as it was. On top of that, Load applies its own lower bounds to some
 * settings.
 */
#include "server/QuorServerConfig.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "containers/ZZZUtilFile.h"
#include "server/QuorForwardedFor.h"
#include "text/ZZZLog.h"
#include "text/ZZZStrings.h"

namespace quor {

namespace {

// Lines end at CR LF, LF or CR.
std::vector<std::string_view> SplitLines(std::string_view Text) {
  // Each line is a view into Text, so Text must outlive the result. "a\r\nb\n" gives "a" and "b"
  // with no empty last line, while "a\n\nb" keeps the empty line between them.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\r' && Text[i] != '\n') continue;
    lines.push_back(Text.substr(start, i - start));
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < Text.size()) lines.push_back(Text.substr(start));
  return lines;
}

// Only ASCII letters are folded, so "[main]" matches Section "Main"; keys, by contrast, are
// compared exactly in Find.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

class TIniText {
 public:
  explicit TIniText(std::string_view Text) : Lines_(SplitLines(Text)) {}

  // The value of the first line defining Key inside a Section block (empty when that line has
  // nothing after its "="), or no value when no line defines it.
  std::optional<std::string_view> Find(std::string_view Section, std::string_view Key) const {
    bool inside = false;
    for (std::string_view line : Lines_) {
      // A header counts only as the exact line; any bracketed line, blanks or not, ends a block.
      if (line.size() >= 2 && line.front() == '[' && line.back() == ']' &&
          EqualsIgnoringAsciiCase(line.substr(1, line.size() - 2), Section)) {
        inside = true;
        continue;
      }
      // A line that is bracketed only after trimming, such as " [Main]" or "[ Main ]", is no
      // header for Section yet still closes the block. A later exact header reopens it, so a key
      // defined in two blocks of one section yields its first definition.
      const std::string_view trimmed = Trim(line);
      if (!trimmed.empty() && trimmed.front() == '[' && trimmed.back() == ']') {
        inside = false;
        continue;
      }
      if (!inside) continue;
      const std::size_t eq = line.find('=');
      if (eq == std::string_view::npos) continue;
      // Keys match case-sensitively after trimming, and the value is trimmed too, so "MaxAge = 60
      // " yields "60".
      if (Trim(line.substr(0, eq)) == Key) return Trim(line.substr(eq + 1));
    }
    return std::nullopt;
  }

  void ReadString(std::string_view Section, std::string_view Key, std::string& Value) const {
    const auto found = Find(Section, Key);
    // An empty value keeps Value, so "UrlBlog=" leaves the default in place.
    if (found && !found->empty()) Value = std::string(*found);
  }

  // A list of IP addresses separated by blanks or commas, each stored canonical. Any other
  // word keeps Value and is logged: a mistyped proxy must not go unnoticed.
  void ReadAddresses(std::string_view Section, std::string_view Key,
                     std::vector<std::string>& Value) const {
    const auto found = Find(Section, Key);
    if (!found || found->empty()) return;
    std::vector<std::string> addresses;
    std::string_view rest = *found;
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find_first_of(" \t,"), rest.size());
      const std::string_view word = rest.substr(0, end);
      rest.remove_prefix(std::min(end + 1, rest.size()));
      if (word.empty()) continue;
      const std::optional<std::string> address = CanonicalIpAddress(word);
      if (!address) {
        AddFormat("! [%s] %s: \"%s\" is no IP address; the setting is ignored",
                  std::string(Section).c_str(), std::string(Key).c_str(),
                  std::string(word).c_str());
        // One bad word rejects the whole list: the addresses collected so far are dropped and
        // Value stays as it was.
        return;
      }
      addresses.push_back(*address);
    }
    Value = std::move(addresses);
  }

  void ReadInteger(std::string_view Section, std::string_view Key, std::int32_t& Value) const {
    const auto found = Find(Section, Key);
    if (!found) return;
    // A value ParseInteger refuses keeps Value.
    if (const auto parsed = ParseInteger(*found)) Value = *parsed;
  }

 private:
  // "0x"/"0X" and at least one hex digit, or a decimal number with an optional sign; the value
  // must fit an int32.
  static std::optional<std::int32_t> ParseInteger(std::string_view s) {
    // Needs more than two characters, so a bare "0x" falls through to ParseInt32. from_chars into
    // an unsigned type takes no sign and no second prefix, and it reports overflow through ec, so
    // only 0 to 0x7FFFFFFF get through.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      std::uint64_t hex = 0;
      const std::string_view digits = s.substr(2);
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), hex, 16);
      if (ec != std::errc() || end != digits.data() + digits.size() ||
          hex > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
      }
      return static_cast<std::int32_t>(hex);
    }
    return ParseInt32(s);
  }

  std::vector<std::string_view> Lines_;
};

}  // namespace

bool TQuorServerConfig::Load(const std::string& Path) {
  std::error_code ec;
  // exists reports errors through ec and then returns false, so a path it cannot check counts as
  // missing.
  if (!std::filesystem::exists(Path, ec)) return true;  // every value keeps its default
  std::string text;
  if (!ReadFileToString(Path, text)) {
    AddFormat("! Exception while reading config file \"%s\"", Path.c_str());
    return false;
  }
  // ini holds views into text, which therefore has to stay alive while ini is read.
  const TIniText ini(text);
  ini.ReadString("Main", "UrlBlog", UrlBlog);
  ini.ReadString("Main", "UrlWiki", UrlWiki);
  ini.ReadString("Main", "MailServer", MailServer);
  ini.ReadInteger("Main", "ImageKey", ImageKey);
  ini.ReadString("Main", "CaptchaKey", CaptchaKey);
  // Bounded settings go through a local and are copied only when in range:
  // "CaptchaTriesPerMinute=0" parses to 0, fails the > 0 test and leaves the default. ImageKey and
  // the [Caching] values take any int32, negatives included.
  std::int32_t captcha_tries = CaptchaTriesPerMinute;
  ini.ReadInteger("Main", "CaptchaTriesPerMinute", captcha_tries);
  if (captcha_tries > 0) CaptchaTriesPerMinute = captcha_tries;
  ini.ReadAddresses("Main", "TrustedProxies", TrustedProxies);
  ini.ReadInteger("Caching", "MaxAge", MaxAge);
  ini.ReadInteger("Caching", "SMaxAge", SMaxAge);
  ini.ReadInteger("Caching", "ImagesMaxAge", ImagesMaxAge);
  ini.ReadInteger("Caching", "ImagesSMaxAge", ImagesSMaxAge);
  std::int32_t max_entry_size = MaxEntrySize;
  ini.ReadInteger("Limits", "MaxEntrySize", max_entry_size);
  if (max_entry_size > 0) MaxEntrySize = max_entry_size;
  std::int32_t page_cache = PageCacheMB;
  ini.ReadInteger("Limits", "PageCacheMB", page_cache);
  if (page_cache >= 0) PageCacheMB = page_cache;
  std::int32_t time_budget = TimeBudgetMs;
  ini.ReadInteger("Search", "TimeBudgetMs", time_budget);
  if (time_budget > 0) TimeBudgetMs = time_budget;
  std::int32_t max_searches = MaxSearches;
  ini.ReadInteger("Search", "MaxSearches", max_searches);
  if (max_searches >= 0) MaxSearches = max_searches;
  std::int32_t max_waiting = MaxWaitingSearches;
  ini.ReadInteger("Search", "MaxWaitingSearches", max_waiting);
  if (max_waiting >= 0) MaxWaitingSearches = max_waiting;
  std::int32_t sample_window = SampleWindowKB;
  ini.ReadInteger("Search", "SampleWindowKB", sample_window);
  // SampleWindowKB=2 keeps the default 256; 4 is the smallest value taken.
  if (sample_window >= 4) SampleWindowKB = sample_window;
  return true;
}

}  // namespace quor
