/*
 * Generates German-looking names and text for the benchmark libraries from fixed UTF-8 word lists.
 * TBenchText's methods draw through Below and Chance and combine list entries: Compound joins
 * heads and tails into one word, and Person and Place build names. ArticleName, ImageName,
 * SupportName and BookTitle choose among patterns and convert the result with Utf8ToPacked. Word,
 * Sentence and Body build paragraph text in the same way. All methods draw from the one TBenchText
 * state, so adding or reordering a draw changes everything generated after it.
 */
#include "BenchText.h"

#include <array>
#include <string_view>

#include "text/ZZZCharsets.h"

namespace quor::bench {

namespace {

// The lists are UTF-8 here and leave as packed text (Latin-1 bytes for umlauts and ß).
constexpr std::array<std::string_view, 84> Heads = {
    "Wasser", "Stadt",    "Kirchen",  "Burg",     "Schloss", "Berg",     "Wald",    "Feld",
    "Bahn",   "Haus",     "Straßen",  "Brücken",  "Land",    "Markt",    "Kloster", "Mühlen",
    "Fluss",  "See",      "Hafen",    "Turm",     "Garten",  "Dorf",     "Schul",   "Kreis",
    "Bundes", "Landes",   "Volks",    "Kunst",    "Musik",   "Sport",    "Fußball", "Eisen",
    "Holz",   "Stein",    "Glas",     "Gold",     "Silber",  "Licht",    "Feuer",   "Luft",
    "Erd",    "Sonnen",   "Mond",     "Stern",    "Winter",  "Sommer",   "Früh",    "Nacht",
    "Welt",   "Reichs",   "Königs",   "Kaiser",   "Bürger",  "Handels",  "Arbeits", "Bau",
    "Kraft",  "Verkehrs", "Post",     "Zoll",     "Rats",    "Gerichts", "Forst",   "Jagd",
    "Wein",   "Bier",     "Brot",     "Käse",     "Öl",      "Äpfel",    "Übungs",  "Schiffs",
    "Flug",   "Heimat",   "Kriegs",   "Friedens", "Jugend",  "Kinder",   "Frauen",  "Männer",
    "Grenz",  "Hütten",   "Gemeinde", "Ufer"};

// Lower-case last parts; Compound uses a tail only as the final part.
constexpr std::array<std::string_view, 96> Tails = {
    "bahn",       "hof",       "haus",      "turm",     "brücke",       "straße",     "kirche",
    "schule",     "werk",      "amt",       "verein",   "gesellschaft", "verband",    "museum",
    "platz",      "tor",       "markt",     "garten",   "mühle",        "see",        "berg",
    "bach",       "feld",      "wald",      "tal",      "graben",       "weg",        "gasse",
    "insel",      "hütte",     "kapelle",   "stift",    "kaserne",      "halle",      "stadion",
    "theater",    "bühne",     "orchester", "chor",     "zeitung",      "verlag",     "partei",
    "gericht",    "ordnung",   "gesetz",    "steuer",   "recht",        "krieg",      "schlacht",
    "frieden",    "vertrag",   "reform",    "bewegung", "zeit",         "geschichte", "kunde",
    "forschung",  "technik",   "maschine",  "motor",    "wagen",        "schiff",     "lokomotive",
    "brunnen",    "denkmal",   "friedhof",  "ruine",    "dom",          "münster",    "rathaus",
    "bahnhof",    "flughafen", "kanal",     "damm",     "schleuse",     "deich",      "quelle",
    "höhle",      "grube",     "zeche",     "fabrik",   "brauerei",     "bäckerei",   "apotheke",
    "gaststätte", "übung",     "prüfung",   "führung",  "öffnung",      "stätte",     "größe",
    "meister",    "händler",   "bauer",     "schmied",  "läufer"};

constexpr std::array<std::string_view, 64> FirstNames = {
    "Jürgen",     "Käthe",    "Günter",    "Ursula",  "Hans",      "Heinrich",  "Friedrich",
    "Wilhelm",    "Karl",     "Otto",      "Anna",    "Maria",     "Elisabeth", "Sophie",
    "Björn",      "Jörg",     "Uwe",       "Dörte",   "Thomas",    "Michael",   "Andreas",
    "Stefan",     "Petra",    "Sabine",    "Monika",  "Klaus",     "Helmut",    "Gerhard",
    "Wolfgang",   "Manfred",  "Renate",    "Gisela",  "Brigitte",  "Ingrid",    "Hildegard",
    "Lieselotte", "Günther",  "Siegfried", "Rüdiger", "Sönke",     "Bärbel",    "Jan",
    "Lena",       "Felix",    "Lukas",     "Jonas",   "Leonie",    "Mia",       "Emma",
    "Paul",       "Max",      "Hannah",    "Lea",     "Moritz",    "Till",      "Frauke",
    "Götz",       "Dietrich", "Eberhard",  "Ottilie", "Mechthild", "Hermann",   "Ludwig",
    "Gustav"};

constexpr std::array<std::string_view, 100> LastNames = {
    "Müller",     "Schmidt",  "Schneider", "Fischer", "Weber",   "Meyer",      "Wagner",
    "Becker",     "Schulz",   "Hoffmann",  "Schäfer", "Koch",    "Bauer",      "Richter",
    "Klein",      "Wolf",     "Schröder",  "Neumann", "Schwarz", "Zimmermann", "Braun",
    "Krüger",     "Hofmann",  "Hartmann",  "Lange",   "Schmitt", "Werner",     "Schmitz",
    "Krause",     "Meier",    "Lehmann",   "Schmid",  "Schulze", "Maier",      "Köhler",
    "Herrmann",   "König",    "Walter",    "Mayer",   "Huber",   "Kaiser",     "Fuchs",
    "Peters",     "Lang",     "Scholz",    "Möller",  "Weiß",    "Jung",       "Hahn",
    "Schubert",   "Vogel",    "Friedrich", "Keller",  "Günther", "Frank",      "Berger",
    "Winkler",    "Roth",     "Beck",      "Lorenz",  "Baumann", "Franke",     "Albrecht",
    "Schuster",   "Simon",    "Ludwig",    "Böhm",    "Winter",  "Kraus",      "Martin",
    "Schumacher", "Krämer",   "Vogt",      "Stein",   "Jäger",   "Otto",       "Sommer",
    "Groß",       "Seidel",   "Heinrich",  "Brandt",  "Haas",    "Schreiber",  "Graf",
    "Schulte",    "Dietrich", "Ziegler",   "Kuhn",    "Kühn",    "Pohl",       "Engel",
    "Horn",       "Busch",    "Bergmann",  "Thomas",  "Voigt",   "Sauer",      "Arnold",
    "Wolff",      "Pfeiffer"};

// Four empty prefixes out of twelve leave a third of the places without a prefix; "Bad " and
// "Sankt " carry their own space.
constexpr std::array<std::string_view, 12> PlacePrefixes = {
    "", "", "", "", "Groß", "Klein", "Ober", "Nieder", "Alt", "Neu", "Bad ", "Sankt "};

constexpr std::array<std::string_view, 32> PlaceRoots = {
    "Dürr",   "Mühl",  "Kirch",  "Berg",   "Rot",    "Schön",   "Lind",    "Eich",
    "Buch",   "Hohen", "Wald",   "Lauter", "Frank",  "Sachsen", "Schwarz", "Weiß",
    "Stein",  "Rosen", "Wolfs",  "Falken", "Adler",  "Hasel",   "Tann",    "Fichten",
    "Birken", "Erlen", "Gräfen", "Mönch",  "Nonnen", "Frauen",  "Lüden",   "Wester"};

constexpr std::array<std::string_view, 22> PlaceEnds = {
    "heim",  "hausen",  "dorf",   "stedt", "burg",   "berg",  "bach", "feld",
    "hagen", "rode",    "ingen",  "au",    "see",    "brück", "furt", "tal",
    "münde", "kirchen", "weiler", "born",  "scheid", "büttel"};

// Each qualifier brings its own leading space, since it is appended straight after the place.
constexpr std::array<std::string_view, 8> PlaceQualifiers = {
    " am Main",     " an der Ruhr", " (Oberpfalz)", " im Breisgau",
    " (Westfalen)", " bei Köln",    " in Holstein", " (Thüringen)"};

// These end in ")", which DescribeDirectoryLibrary counts as a qualified name.
constexpr std::array<std::string_view, 12> Qualifiers = {
    " (Begriffsklärung)", " (Film)",       " (Roman)", " (Schiff)",    " (Familienname)",
    " (Adelsgeschlecht)", " (Ort)",        " (Berg)",  " (Politiker)", " (Band)",
    " (Fluss)",           " (Unternehmen)"};

constexpr std::array<std::string_view, 16> Adjectives = {
    "Alte",  "Neue",   "Große",  "Kleine",  "Deutsche",  "Rote",     "Schwarze", "Weiße",
    "Obere", "Untere", "Ältere", "Jüngere", "Nördliche", "Südliche", "Östliche", "Westliche"};

// Names with characters beyond Latin-1: they become three-byte packed sequences.
constexpr std::array<std::string_view, 12> Foreign = {
    "Dvořák",  "Łódź",   "Škoda", "Čapek",  "Gdańsk",           "Kraków",
    "Wrocław", "Žilina", "Ōsaka", "Ştefan", "Dubrovnik Ðakovo", "Plzeň"};

// Also handed out through GermanFunctionWords.
constexpr std::array<std::string_view, 48> FunctionWords = {
    "der",  "die",   "und",   "in",    "den",  "von",  "zu",    "das",   "mit",  "sich",
    "des",  "auf",   "für",   "ist",   "im",   "dem",  "nicht", "ein",   "eine", "als",
    "auch", "es",    "an",    "wurde", "aus",  "er",   "hat",   "dass",  "sie",  "nach",
    "bei",  "einer", "um",    "am",    "sind", "noch", "wie",   "einem", "über", "so",
    "zum",  "war",   "haben", "nur",   "oder", "aber", "vor",   "zur"};

constexpr std::array<std::string_view, 24> VerbStems = {
    "bau",  "grün", "leb",     "arbeit", "gründ", "spiel", "führ", "zeig",
    "wohn", "kauf", "stell",   "lern",   "fahr",  "heiß",  "nenn", "bild",
    "zähl", "öffn", "schließ", "wähl",   "trag",  "folg",  "reis", "prüf"};

constexpr std::array<std::string_view, 8> VerbEnds = {"te", "ten", "t",   "en",
                                                      "et", "end", "ung", "te sich"};
// Three empty endings out of six, so half the nouns from Word get no ending.
constexpr std::array<std::string_view, 6> NounEnds = {"", "", "", "s", "n", "en"};

// The word with its first letter in lower case (ASCII, and the UTF-8 umlauts, whose second byte
// differs by 0x20 between the cases).
std::string LowerFirst(std::string_view Word) {
  std::string s(Word);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') {
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  } else if (s.size() >= 2 && static_cast<unsigned char>(s[0]) == 0xC3 &&
             static_cast<unsigned char>(s[1]) < 0xA0) {
    s[1] = static_cast<char>(s[1] + 0x20);
  }
  return s;
}

// N comes from the array's type, so a list that grows or shrinks keeps its whole range reachable.
template <std::size_t N>
std::string_view Pick(TBenchText& Text, const std::array<std::string_view, N>& List) {
  return List[Text.Below(N)];
}

}  // namespace

// Spans over the lists above, for callers that need the same words.
std::span<const std::string_view> GermanFunctionWords() { return FunctionWords; }
std::span<const std::string_view> NamesBeyondLatin1() { return Foreign; }

// With Parts 1 the result is one head; each further part is lower-cased, a head while more parts
// follow and a tail for the last one. Two parts "Wasser"+"turm" give "Wasserturm"; three parts
// "Stadt"+"bahn"+"hof" give "Stadtbahnhof". Parts below 1 also give a single head.
std::string TBenchText::Compound(int Parts) {
  std::string s(Pick(*this, Heads));
  for (int i = 1; i < Parts; ++i)
    s += LowerFirst(i + 1 < Parts ? Pick(*this, Heads) : Pick(*this, Tails));
  return s;
}

std::string TBenchText::Person() {
  std::string s(Pick(*this, FirstNames));
  // With chance 30 a middle initial from "A." to "Z.", then with chance 10 "von " and with chance
  // 15 a second surname; with every option taken: "Hans K. von Müller-Weber".
  if (Chance(30)) {
    s += ' ';
    s += static_cast<char>('A' + Below(26));
    s += '.';
  }
  s += ' ';
  if (Chance(10)) s += "von ";
  s += Pick(*this, LastNames);
  if (Chance(15)) {
    s += '-';
    s += Pick(*this, LastNames);
  }
  return s;
}

// With every part present: "Bad " + "Rosen" + "heim" + " am Main" gives "Bad Rosenheim am Main".
std::string TBenchText::Place() {
  std::string s(Pick(*this, PlacePrefixes));
  s += Pick(*this, PlaceRoots);
  s += Pick(*this, PlaceEnds);
  if (Chance(12)) s += Pick(*this, PlaceQualifiers);
  return s;
}

std::string TBenchText::ArticleName() {
  std::string s;
  // kind chooses a band out of 100: 0–34 compounds, 35–49 persons, 50–61 places, 62–71 names with
  // a parenthesised qualifier, 72–76 names with " [1]" to " [9]", 77–86 fixed patterns, 87–94
  // adjective phrases, 95–98 names with a year from 1800 to 2024, and 99 a name beyond Latin-1.
  const std::size_t kind = Below(100);
  if (kind < 35) {
    s = Compound(Chance(45) ? 2 : 3);
  } else if (kind < 50) {
    s = Person();
  } else if (kind < 62) {
    s = Place();
  } else if (kind < 72) {
    // An even split for a compound; otherwise an even split between place and person, so each of
    // those gets a quarter.
    s = Chance(50) ? Compound(2) : (Chance(50) ? Place() : Person());
    s += Pick(*this, Qualifiers);
  } else if (kind < 77) {
    s = Chance(60) ? Compound(2) : Place();
    s += Cat(" [", std::to_string(1 + Below(9)), "]");
  } else if (kind < 87) {
    // Below(7) chooses one of seven patterns, and the value 6 takes the default.
    switch (Below(7)) {
      case 0:
        s = Cat("Liste der ", Compound(2), " in ", Place());
        break;
      case 1:
        s = Cat("Geschichte der Stadt ", Place());
        break;
      case 2:
        s = Cat("Bahnhof ", Place(), Chance(50) ? " Süd" : " Nord");
        break;
      case 3:
        s = Cat("Schlacht bei ", Place());
        break;
      case 4:
        s = Cat("Kirche St. ", Pick(*this, FirstNames), " (", Place(), ")");
        break;
      case 5:
        // Road numbers from 1 to 520.
        s = Cat("Bundesstraße ", std::to_string(1 + Below(520)));
        break;
      default:
        s = Cat("1. FC ", Place());
        break;
    }
  } else if (kind < 95) {
    // The adjective goes with a two-part compound at chance 70, otherwise with a single head, as
    // in "Alte Wasserturm".
    s = Cat(Pick(*this, Adjectives), " ", Compound(Chance(70) ? 2 : 1));
  } else if (kind < 99) {
    s = Cat(Chance(50) ? Place() : Compound(2), " ", std::to_string(1800 + Below(225)));
  } else {
    s = Pick(*this, Foreign);
    if (Chance(50)) s += Cat("-", Compound(2));
    if (Chance(30)) s += Pick(*this, Qualifiers);
  }
  // Converted last, because LowerFirst and the lists work on UTF-8; the caller gets only the
  // packed form.
  return Utf8ToPacked(s);
}

std::string TBenchText::ImageName() {
  std::string s = Chance(50) ? Place() : Compound(2);
  s += ' ';
  s += Compound(2);
  // Half the names get a year from 1850 to 2024, and 80 % end in ".jpg".
  if (Chance(50)) s += Cat(" ", std::to_string(1850 + Below(175)));
  s += Chance(80) ? ".jpg" : ".png";
  return Utf8ToPacked(s);
}

std::string TBenchText::SupportName() {
  std::string s = Chance(50) ? "Vorlagen/" : "Stil/";
  // For example "Stil/Wasserturm 42.css"; the number runs from 0 to 99.
  s += Cat(Compound(2), " ", std::to_string(Below(100)));
  s += Chance(50) ? ".css" : ".html";
  return Utf8ToPacked(s);
}

std::string TBenchText::BookTitle() {
  static constexpr std::array<std::string_view, 6> Kinds = {
      "Handbuch der ", "Lexikon der ", "Chronik von ", "Führer durch ", "Atlas der ", "Briefe an "};
  const std::size_t k = Below(Kinds.size());
  std::string s(Kinds[k]);
  // Kinds 2 and 3 (Chronik von, Führer durch) take a place, kind 5 (Briefe an) takes a person, and
  // the others take a compound, as in "Chronik von Bad Rosenheim".
  s += k == 2 || k == 3 ? Place() : (k == 5 ? Person() : Compound(2));
  return Utf8ToPacked(s);
}

std::string TBenchText::Word() {
  // Bands out of 100: 0–47 function words, 48–77 nouns of one or two parts with an ending, 78–91 a
  // verb stem plus an ending, 92–95 lower-cased adjectives, 96–97 years from 1500 to 2024, and
  // 98–99 a link.
  const std::size_t kind = Below(100);
  if (kind < 48) return std::string(Pick(*this, FunctionWords));
  if (kind < 78)
    return Compound(1 + static_cast<int>(Below(2))) + std::string(Pick(*this, NounEnds));
  if (kind < 92) return std::string(Pick(*this, VerbStems)) + std::string(Pick(*this, VerbEnds));
  if (kind < 96) {
    // "Alte" becomes "alte" and "Ältere" becomes "ältere", with "n" added half the time.
    return LowerFirst(Pick(*this, Adjectives)) + (Chance(50) ? "n" : "");
  }
  if (kind < 98) return std::to_string(1500 + Below(525));
  const std::string target = Compound(2);
  // The link target and the link text are the same compound, still in UTF-8 like every result of
  // Word.
  return Cat("<a href=\"A/", target, "\">", target, "</a>");
}

std::string TBenchText::Sentence() {
  std::string s = Compound(2);
  // A compound opens the sentence, so it starts with a capital; 4 to 13 words follow, then a full
  // stop.
  const std::size_t words = 4 + Below(10);
  for (std::size_t i = 0; i < words; ++i) s += ' ' + Word();
  s += '.';
  return s;
}

std::string TBenchText::Body(std::size_t Length) {
  std::string utf8;
  // The extra eighth allows for the bytes lost when two-byte UTF-8 letters become single packed
  // bytes: for 20480 the loop runs until there are at least 23040 UTF-8 bytes.
  while (utf8.size() < Length + Length / 8) {
    utf8 += "<p>";
    // Two to seven sentences per paragraph, and each paragraph ends with its closing tag and CR
    // LF.
    const std::size_t sentences = 2 + Below(6);
    for (std::size_t i = 0; i < sentences; ++i) {
      if (i > 0) utf8 += ' ';
      utf8 += Sentence();
    }
    utf8 += "</p>\r\n";
  }
  // Latin-1 like the served markup; the cut may split a tag, which the benchmark does not mind.
  std::string text = Utf8ToPacked(utf8);
  text.resize(Length);
  return text;
}

}  // namespace quor::bench
