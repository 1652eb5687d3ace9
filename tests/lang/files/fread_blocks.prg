* FREAD counts characters of the handle's set: in a single-byte set a byte each, in UTF-8 a
* character whose bytes a block would cut comes whole; invalid bytes count one by one; a read of
* nothing and a read at the end give empty texts.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_fread_blocks_" + SYS(3)
MKDIR &cDir
CD &cDir
LOCAL c, h, s, n, t
c = REPLICATE("a", 4095) + "é€" + REPLICATE("b", 5000) + "😀z"
STRTOFILE(CPCONVERT('utf-8', c), "u.txt")
STRTOFILE(CPCONVERT(1252, REPLICATE("x", 4095) + "é" + REPLICATE("y", 100)), "w.txt")
STRTOFILE(CPCONVERT(1252, "abé"), "cut.txt")

h = FOPEN("u.txt", 0, "utf-8")
s = FREAD(h, 4096)
? "utf-8 first", LEN(s), LEN(CPCONVERT('binary', s)), RIGHT(s, 1) == "é", FTELL(h)
s = FREAD(h, 2)
? "next", s == "€b", FTELL(h)
? "empty read", "[" + FREAD(h, 0) + "]", FTELL(h)
n = 0
t = 0
DO WHILE !FEOF(h)
  s = FREAD(h, 4096)
  n = n + 1
  t = t + LEN(s)
ENDDO
? "rest", n, t, RIGHT(s, 2) == "😀z", FEOF(h)
? "at the end", "[" + FREAD(h, 10) + "]", FEOF(h)
FCLOSE(h)

h = FOPEN("w.txt", 0, "windows-1252")
s = FREAD(h, 4096)
? "1252 first", LEN(s), RIGHT(s, 1) == "é", CHARSET(s), FTELL(h)
s = FREAD(h, 4096)
? "1252 rest", LEN(s), FEOF(h)
FCLOSE(h)

* The same bytes read as UTF-8: the lone e acute byte is one invalid character.
h = FOPEN("w.txt", 0, "utf-8")
s = FREAD(h, 4096)
? "as utf-8", LEN(CPCONVERT('binary', s)), FTELL(h)
s = FREAD(h, 10)
? "then", LEN(CPCONVERT('binary', s)), FTELL(h)
FCLOSE(h)

* A sequence cut by the end of the file (the byte of é in 1252 starts a three-byte one) is one
* invalid character.
h = FOPEN("cut.txt", 0, "utf-8")
s = FREAD(h, 100)
? "cut", LEN(s), LEN(CPCONVERT('binary', s)), FEOF(h)
FCLOSE(h)

CD &cHome
RUN rm -rf &cDir
