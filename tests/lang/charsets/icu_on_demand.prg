* ICU's libraries are mapped when a program first needs them: a program that only computes,
* compares, trims, pads, tests and maps the case of text in the default code page never maps them;
* a regular expression maps both.
LOCAL cMaps
cMaps = FILETOSTR("/proc/self/maps")
? "libicuuc" $ cMaps, "libicui18n" $ cMaps
? 6 * 7, "text" + "s", LEN("abc"), ALLTRIM("  x  ") + "|", PADL("y", 3, "."), ISALPHA("q"), "a" < "b"
? UPPER("abc" + CHR(233) + CHR(255)) == "ABC" + CHR(201) + CHR(159), LOWER(CHR(192) + "B") == CHR(224) + "b"
cMaps = FILETOSTR("/proc/self/maps")
? "libicuuc" $ cMaps, "libicui18n" $ cMaps
? UMATCH("b+", "abbbc")
cMaps = FILETOSTR("/proc/self/maps")
? "libicuuc" $ cMaps, "libicui18n" $ cMaps
