/*
 * Holds the server's fixed assets and builds its OpenSearch description. The suggestion script,
 * the page style sheet and the placeholder picture are constants with static storage; the
 * accessors return views onto them, and those views stay valid for the whole run.
 * OpenSearchDescription puts the client's Host text into its search template only after
 * IsPlainHostAndPort has accepted it. That check splits off an optional port, then tests the host
 * either with IsHostName as an RFC 1123 name or, in brackets, with inet_pton as an IPv6 address.
 * If the check fails, the template names localhost with the bound port instead.
 */
#include "server/QuorServerAssets.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

#include "text/ZZZStrings.h"

namespace quor {
namespace {

// ES5 without libraries, so old browsers run it or skip it: they keep the plain form.
constexpr std::string_view Script =
    R"js(// Title suggestions under the search box; without this script the box is a plain form.
(function () {
  if (!window.XMLHttpRequest || !window.JSON || !document.addEventListener) return;

  // The library of the page: the first segment of /LIBRARY/LETTER/NAME, else the encyclopedia.
  function library() {
    var parts = location.pathname.split('/');
    return parts.length > 3 && parts[1] ? parts[1] : 'Wikipedia';
  }

  var lists = 0;

  function attach(input) {
    var list = document.createElement('ul');
    var timer = null, request = null, active = -1, links = [], closing = null;
    // The list belongs to the page's body, so that no clipped bar cuts it, and lies under the
    // box; roles and states let a screen reader follow it (the served markup stays plain XHTML).
    list.id = 'quorSFSuggest' + (++lists);
    list.className = 'quorSFSuggest';
    list.setAttribute('role', 'listbox');
    list.style.cssText = 'position:absolute;z-index:100;margin:0;padding:2px 0;' +
        'list-style:none;background:#fff;border:1px solid #767676;text-align:left;display:none';
    input.setAttribute('autocomplete', 'off');
    input.setAttribute('role', 'combobox');
    input.setAttribute('aria-autocomplete', 'list');
    input.setAttribute('aria-expanded', 'false');
    input.setAttribute('aria-controls', list.id);
    document.body.appendChild(list);

    function place() {
      var box = input.getBoundingClientRect();
      list.style.left = (box.left + window.pageXOffset) + 'px';
      list.style.top = (box.bottom + window.pageYOffset) + 'px';
      list.style.minWidth = box.width + 'px';
    }
    function hide() {
      list.style.display = 'none';
      input.setAttribute('aria-expanded', 'false');
      input.removeAttribute('aria-activedescendant');
      active = -1;
    }
    function mark(index) {
      for (var i = 0; i < links.length; i++) {
        var on = i === index;
        links[i].parentNode.setAttribute('aria-selected', on ? 'true' : 'false');
        links[i].style.background = on ? '#2f4b66' : '';
        links[i].style.color = on ? '#fff' : '';
      }
      active = index;
      if (index >= 0) input.setAttribute('aria-activedescendant', links[index].parentNode.id);
    }
    function show(entries) {
      while (list.firstChild) list.removeChild(list.firstChild);
      links = [];
      for (var i = 0; i < entries.length; i++) {
        var item = document.createElement('li');
        var link = document.createElement('a');
        item.id = list.id + '-' + i;
        item.setAttribute('role', 'option');
        item.setAttribute('aria-selected', 'false');
        link.href = entries[i].url;
        // Reached with the arrow keys; Tab goes on to the next field.
        link.tabIndex = -1;
        link.style.cssText = 'display:block;padding:2px 6px';
        link.appendChild(document.createTextNode(entries[i].title));
        item.appendChild(link);
        list.appendChild(item);
        links.push(link);
      }
      active = -1;
      input.removeAttribute('aria-activedescendant');
      if (links.length) {
        place();
        list.style.display = 'block';
        input.setAttribute('aria-expanded', 'true');
      } else {
        hide();
      }
    }
    function ask() {
      var text = input.value;
      if (request) request.abort();
      if (!text) {
        hide();
        return;
      }
      request = new XMLHttpRequest();
      request.open('GET', '/' + library() + '/0/Vorschlag?s=' + encodeURIComponent(text), true);
      request.onreadystatechange = function () {
        if (this.readyState !== 4 || this.status !== 200 || input.value !== text) return;
        try {
          show(JSON.parse(this.responseText));
        } catch (e) {
          hide();
        }
      };
      request.send(null);
    }

    input.addEventListener('input', function () {
      clearTimeout(closing);
      clearTimeout(timer);
      timer = setTimeout(ask, 150);
    }, false);
    input.addEventListener('keydown', function (event) {
      var key = event.keyCode;
      if (list.style.display === 'none') return;
      if (key === 40) {
        mark(active + 1 < links.length ? active + 1 : 0);
        event.preventDefault();
      } else if (key === 38) {
        mark(active > 0 ? active - 1 : links.length - 1);
        event.preventDefault();
      } else if (key === 13 && active >= 0) {
        location.href = links[active].href;
        event.preventDefault();
      } else if (key === 27 || key === 9) {
        hide();
      }
    }, false);
    // Late enough for a click on a suggestion to reach its link; typing again keeps it open.
    input.addEventListener('blur', function () { closing = setTimeout(hide, 250); }, false);
  }

  function init() {
    var boxes = document.getElementsByName('q');
    for (var i = 0; i < boxes.length; i++) {
      if (boxes[i].type === 'text') attach(boxes[i]);
    }
  }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', init, false);
  } else {
    init();
  }
})();
)js";

// Plain ASCII range test, the same under any locale; used for port digits and for host-name
// labels.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Only letters, digits and hyphens: an underscore, a blank or any non-ASCII byte makes the whole
// name fail.
bool IsLabelChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '-';
}

// RFC 1123 section 2.1 host names; an IPv4 address is one of them.
bool IsHostName(std::string_view Name) {
  // 253 characters is the longest name text allowed. A trailing dot leaves an empty last label, so
  // "example.org." is refused.
  if (Name.empty() || Name.size() > 253) return false;
  // Walks one label at a time. After the last dot, find gives npos and min clamps it to the size,
  // so the final label runs to the end. For "a.b": dot 1 gives label "a" and start 2; then npos is
  // clamped to 3, the label is "b", and since dot equals the size the name passes.
  for (std::size_t start = 0;;) {
    const std::size_t dot = std::min(Name.find('.', start), Name.size());
    const std::string_view label = Name.substr(start, dot - start);
    // Each label has 1 to 63 characters and neither starts nor ends with a hyphen; two dots in a
    // row give an empty label and refuse the name.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
        !std::all_of(label.begin(), label.end(), IsLabelChar))
      return false;
    if (dot == Name.size()) return true;
    start = dot + 1;
  }
}

}  // namespace

// A view onto the static raw string, so callers may keep it without copying.
std::string_view SuggestScript() { return Script; }

// Every rule line ends in CRLF, and the text is a static constant, so the returned view never
// dangles.
std::string_view PageStyle() {
  // Hidden text stays in the accessibility tree (display: none would take it out). On small
  // screens the side column comes after the article (the frame writes it first); wide tables and
  // code scroll in their own box rather than the page sideways.
  static constexpr std::string_view Style =
      ".quorHidden { position: absolute; width: 1px; height: 1px; overflow: hidden; "
      "clip: rect(0 0 0 0); white-space: nowrap; }\r\n"
      ".quorSkip a { position: absolute; left: -10000px; top: 0.4em; }\r\n"
      ".quorSkip a:focus { left: 0.4em; z-index: 10; background: #fff; color: #000; "
      "padding: 0.3em 0.6em; }\r\n"
      "@media screen and (max-width: 700px) {\r\n"
      "  html { -webkit-text-size-adjust: 100%; text-size-adjust: 100%; }\r\n"
      "  body { margin: 0; font-size: 16px; }\r\n"
      "  #quorWR { max-width: none; margin: 0; box-shadow: none; }\r\n"
      "  #quorTF { padding: 0.5em 0.8em; }\r\n"
      "  #quorTFLeft, #quorTFRight { float: none; }\r\n"
      "  #quorTFMiddle { margin-left: 0; }\r\n"
      "  #quorTF input[type=\"text\"] { width: 100%; max-width: none; box-sizing: border-box; "
      "font-size: 16px; }\r\n"
      "  #quorTF div, #quorTF p { float: none; }\r\n"
      "  #quorMF { display: flex; flex-direction: column; }\r\n"
      "  #quorMFMiddle { order: 1; margin-left: 0; border-left: none; padding: 0.8em; "
      "min-height: 0; }\r\n"
      "  #quorMFLeft { order: 2; float: none; width: auto; border-top: 1px solid #ddd; "
      "padding: 0.8em; }\r\n"
      "  img, object, video { max-width: 100%; height: auto; }\r\n"
      "  table { display: block; max-width: 100%; overflow-x: auto; }\r\n"
      "  pre { max-width: 100%; overflow-x: auto; }\r\n"
      "  .quorTXImageRight, .quorTXImageLeft, .quorTXBox { float: none; width: auto; max-width: "
      "100%; margin: 0 0 1em 0; }\r\n"
      "  .quorSRHit .quorTH { width: 80px; margin-right: 0.6em; }\r\n"
      "  .quorSRHit .quorTH img { width: 75px; height: auto; }\r\n"
      "  .quorCOFooterLineLeft { float: none; width: auto; }\r\n"
      "  #quorMFLeft a, #quorTF a, .quorSRNavbar a, #quorFO a { display: inline-block; min-height: "
      "24px; line-height: 24px; }\r\n"
      "  input[type=\"submit\"], button, select { min-height: 32px; }\r\n"
      "  #quorMFMiddle { overflow-wrap: anywhere; }\r\n"
      "  .quorEXLine { grid-template-columns: 1fr; }\r\n"
      "  .quorEXRight input[type=\"text\"], .quorEXRight textarea { width: 100%; max-width: 100%; "
      "box-sizing: border-box; font-size: 16px; }\r\n"
      "}\r\n";
  return Style;
}

// The bytes of a complete PNG file, served when no placeholder entry or static file is found.
std::string_view PlaceholderPicture() {
  static constexpr char Png[] =
      "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52"
      "\x00\x00\x00\x4B\x00\x00\x00\x4B\x08\x02\x00\x00\x00\xB7\x2C\xED"
      "\xBD\x00\x00\x00\x6C\x49\x44\x41\x54\x78\xDA\xED\xCF\x41\x0D\x00"
      "\x20\x10\x04\xB1\xF3\x2F\x08\x01\xBC\x10\xC2\x8F\x04\x0D\x87\x01"
      "\x0C\x6C\x9A\xCC\x08\x68\xAD\x39\xB2\xAB\xF7\x3D\x3B\x35\x42\x42"
      "\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42"
      "\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42"
      "\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42"
      "\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42\x42\xC2\xAF\x30\xBB"
      "\x06\xFE\xBE\x9D\xC3\x4C\xD1\x05\x29\x00\x00\x00\x00\x49\x45\x4E"
      "\x44\xAE\x42\x60\x82";
  // The length comes from sizeof, minus the null the string literal appends, so the zero bytes
  // inside the data are kept; strlen would stop at the first of them.
  return {Png, sizeof Png - 1};
}

// Accepts "host", "host:port", "[v6]" or "[v6]:port". Comparing the last ':' with the last ']'
// tells a port colon from the colons of an IPv6 address. In "[::1]:8080" the colon (5) lies after
// the bracket (4), so the port is "8080". In "[::1]" the colon (2) lies before the bracket (4), so
// there is no port. A bare "::1" yields port "1" and host ":", which IsHostName refuses.
bool IsPlainHostAndPort(std::string_view Text) {
  std::string_view host = Text;
  const std::size_t colon = Text.rfind(':');
  const std::size_t bracket = Text.rfind(']');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    const std::string_view port = Text.substr(colon + 1);
    // At most five digits, so stoul cannot go out of range before the 65535 bound is checked; port
    // 0 passes, and an empty port after the colon fails.
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), IsDigit) ||
        std::stoul(std::string(port)) > 65535)
      return false;
    host = Text.substr(0, colon);
  }
  // Anything not starting with a bracket must be a host name; an unbracketed IPv6 text fails
  // there.
  if (!host.starts_with('[')) return IsHostName(host);
  // The longest IPv6 text, with an IPv4 tail, has 45 characters; no zone identifier.
  if (host.size() < 4 || host.size() > 47 || !host.ends_with(']')) return false;
  // The address is copied because inet_pton needs a null-terminated string. inet_pton returns 1
  // only for a valid IPv6 text, so a '%' zone suffix or an IPv4 text in brackets fails.
  const std::string address(host.substr(1, host.size() - 2));
  in6_addr bytes{};
  return ::inet_pton(AF_INET6, address.c_str(), &bytes) == 1;
}

// Host is the request's Host header, trimmed first. Only letters, digits, hyphens, dots, colons
// and brackets can pass the check, so the text goes into the XML attribute without escaping.
std::string OpenSearchDescription(std::string_view Host, int Port) {
  std::string host(Trim(Host));
  if (!IsPlainHostAndPort(host))
    host = Port == 80 || Port == 0 ? "localhost" : "localhost:" + std::to_string(Port);
  // The scheme is always http, whatever the client used.
  const std::string base = "http://" + host;
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<OpenSearchDescription xmlns=\"http://a9.com/-/spec/opensearch/1.1/\">\r\n"
         "  <ShortName>Quorweb</ShortName>\r\n"
         "  <Description>Volltextsuche in den Bibliotheken von Quorweb</Description>\r\n"
         "  <InputEncoding>UTF-8</InputEncoding>\r\n"
         "  <Url type=\"text/html\" method=\"get\" template=\"" +
         base +
         "/Wikipedia/0/Suche?q={searchTerms}\"/>\r\n"
         "</OpenSearchDescription>\r\n";
}

}  // namespace quor
