* ICU's libraries are mapped when a program first needs them: a program that only computes,
* compares, trims, pads and tests ASCII text in the default code page never maps them; a regular
* expression maps both.
LOCAL cMaps
cMaps = FILETOSTR("/proc/self/maps")
? "libicuuc" $ cMaps, "libicui18n" $ cMaps
? 6 * 7, "text" + "s", LEN("abc"), ALLTRIM("  x  ") + "|", PADL("y", 3, "."), ISALPHA("q"), "a" < "b"
cMaps = FILETOSTR("/proc/self/maps")
? "libicuuc" $ cMaps, "libicui18n" $ cMaps
? UMATCH("b+", "abbbc")
cMaps = FILETOSTR("/proc/self/maps")
? "libicuuc" $ cMaps, "libicui18n" $ cMaps
