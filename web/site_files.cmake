# Owns the site's own list of its files, written once everything else is built:
cmake_minimum_required(VERSION 3.20)
#   cmake -DSITE=dir -DFILES=a,b,c -DTEMPLATE=sw.js.in -P site_files.cmake
# lumetra-files.js (each file's size and its compressed copies', for the page's progress bar) and sw.js
# (each file's SHA-256 and a version made of them all, for the service worker; sw.js changes whenever any
# file does).
string(REPLACE "," ";" files "${FILES}")
list(SORT files)

set(sizes "")
set(packed "")
foreach(file IN LISTS files)
  file(SIZE "${SITE}/${file}" size)
  string(APPEND sizes "  '${file}': ${size},\n")
  set(copies "")
  foreach(encoding gzip br)
    set(copy "${SITE}/${file}.${encoding}")
    string(REPLACE ".gzip" ".gz" copy "${copy}")
    if(EXISTS "${copy}")
      file(SIZE "${copy}" size)
      list(APPEND copies "${encoding}: ${size}")
    endif()
  endforeach()
  if(copies)
    list(JOIN copies ", " copies)
    string(APPEND packed "  '${file}': { ${copies} },\n")
  endif()
endforeach()
file(CONFIGURE OUTPUT "${SITE}/lumetra-files.js" @ONLY CONTENT
"// Written by the build (web/site_files.cmake): the size in bytes of each file of the site,
export const SIZES = {
@sizes@};
// and of its compressed copies, by the Content-Encoding a server sends them with.
export const PACKED = {
@packed@};
")

list(APPEND files lumetra-files.js)
list(SORT files)
set(entries "")
set(all "")
foreach(file IN LISTS files)
  file(SHA256 "${SITE}/${file}" digest)
  string(APPEND entries "  ['${file}', '${digest}'],\n")
  string(APPEND all "${file} ${digest}\n")
endforeach()
string(SHA256 version "${all}")
string(SUBSTRING "${version}" 0 16 SITE_VERSION)
set(SITE_FILES "[\n${entries}]")
configure_file("${TEMPLATE}" "${SITE}/sw.js" @ONLY)
