#!/usr/bin/env bash
# Builds the demo libraries, their search index and the static folder with the programs of one
# build: scripts/build-demo.sh TOOLS_DIR DEMO_DIR (scripts/run.sh uses build/release/tools and
# build/release/demo; the tests their own build's). Each part is rebuilt only when its sources (or
# the tools that build it) changed since the last run; see README "The demo".
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then
  echo "usage: scripts/build-demo.sh TOOLS_DIR DEMO_DIR" >&2
  exit 64
fi

tools=$1
demo=$2
stage=$demo-stage
reference=/usr/share/debian-reference
mkdir -p "$demo"
# One build of a demo folder at a time: the tests' demo fixture and the install step may run at
# once, and two builds sharing the stage folder and the ".tmp" files break each other. The second
# waits, then finds its parts up to date.
exec 9>"$demo/.build.lock"
flock 9

# The hash of files and folders (names and contents), for the up-to-date checks.
hash_of() {
  find "$@" -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1
}

# cached OUTPUT KEY COMMAND...: runs COMMAND unless OUTPUT exists and was made from the same KEY.
cached() {
  local output=$1 key=$2
  shift 2
  local stamp="$demo/.$(basename "$output").stamp"
  if [ -e "$output" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
    echo "$(basename "$output"): up to date"
    return
  fi
  rm -f "$stamp"
  "$@"
  echo "$key" >"$stamp"
}

build_wiki() {
  rm -rf "$stage/Wikipedia" && mkdir -p "$stage"
  cp -r demo/Wikipedia "$stage/Wikipedia"
  cp "$demo/Static/favicon.ico" "$demo/Static/brief.png" "$stage/Wikipedia/-/"
  # Every article's source line links to its version history in namespace Q: a page with the
  # article's name (Latin-1 markup, as stored texts are) and a link back to it.
  python3 - "$stage/Wikipedia" <<'PY'
import html, os, sys, urllib.parse
root = sys.argv[1]
os.makedirs(os.path.join(root, "Q"), exist_ok=True)
for ns in ("A", "B"):
    for name in os.listdir(os.path.join(root, ns)):
        title = html.escape(name).encode("latin-1", "xmlcharrefreplace")
        link = f"/Wikipedia/{ns}/{urllib.parse.quote(name)}".encode()
        with open(os.path.join(root, "Q", name), "wb") as page:
            page.write(b"<h2>Versionsgeschichte von &bdquo;" + title + b"&ldquo;</h2>\n"
                       b"<p>Der Artikel <a href=\"" + link + b"\">" + title + b"</a> wurde f&uuml;r "
                       b"die Beispielbibliothek geschrieben; es gibt keine fr&uuml;heren "
                       b"Fassungen.</p>\n")
PY
  "$tools/quorbuild" "$stage/Wikipedia" "$demo/Wikipedia.quor"
}

build_images() {
  rm -rf "$stage/Wikipedia.images" && mkdir -p "$stage"
  cp -r demo/Wikipedia.images "$stage/Wikipedia.images"
  rm "$stage/Wikipedia.images/pictures.list"
  "$tools/quorbuildpictures" demo/Wikipedia.images/pictures.list "$stage/Wikipedia.images/I"
  "$tools/quorbuild" "$stage/Wikipedia.images" "$demo/Wikipedia.images.quor"
}

build_reference() {
  rm -rf "$stage/debian-reference" && mkdir -p "$stage/debian-reference"
  cp -r "$reference"/*.de.html "$reference"/*.css "$reference/images" "$stage/debian-reference/"
  "$tools/quorbuild" --html "$stage/debian-reference" "$demo/Debian-Referenz.quor" \
    --toc index.de.html
}

build_static() {
  rm -rf "$demo/Static"
  "$tools/quorbuildpictures" demo/Static/pictures.list "$demo/Static"
}

build_index() {
  "$tools/quorindex" "$demo" --categories demo/categories.xml
}

build=$(hash_of "$tools/quorbuild")
pictures=$(hash_of "$tools/quorbuildpictures")
k_static=$(hash_of demo/Static)$pictures
k_wiki=$(hash_of demo/Wikipedia scripts/build-demo.sh)$build$k_static
k_main=$(hash_of demo/Quor)$build
k_images=$(hash_of demo/Wikipedia.images)$build$pictures
k_reference=$(hash_of "$reference"/*.de.html "$reference"/*.css "$reference/images")$build
cached "$demo/Static" "$k_static" build_static
cached "$demo/Wikipedia.quor" "$k_wiki" build_wiki
cached "$demo/Quor.quor" "$k_main" "$tools/quorbuild" demo/Quor "$demo/Quor.quor"
cached "$demo/Wikipedia.images.quor" "$k_images" build_images
cached "$demo/Debian-Referenz.quor" "$k_reference" build_reference
cached "$demo/quor.index.quor" \
  "$k_wiki$k_reference$(hash_of demo/categories.xml "$tools/quorindex")" build_index

