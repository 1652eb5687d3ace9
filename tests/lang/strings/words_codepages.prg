* GETWORDCOUNT and GETWORDNUM on the same text in several code pages: the default delimiters
* (blanks, tabs, line ends) and delimiters of the caller's, ASCII or not, split it alike; a
* delimiter the text's code page cannot hold splits nothing.
LOCAL c, cp, x, i
c = "  één" + CHR(9) + "deux  trois" + CHR(13) + CHR(10) + "quatre€" + CHR(10) + CHR(13) + "cinq "
FOR EACH cp IN ARRAY(1252, 1250, 437, 850, 'iso-8859-1', 'utf-8', 'utf-16le', 'ascii')
  x = CPCONVERT(cp, c)
  ?? cp, CHARSET(x), GETWORDCOUNT(x)
  FOR i = 0 TO 6
    ?? " [" + GETWORDNUM(x, i) + "]"
  ENDFOR
  ?
  ? " ", GETWORDCOUNT(x, "é"), "[" + GETWORDNUM(x, 2, "é") + "]", GETWORDCOUNT(x, "e"), GETWORDCOUNT(x, CPCONVERT(cp, "t"))
ENDFOR
* Empty text, a text of delimiters only, a text without any.
FOR EACH cp IN ARRAY(1252, 'utf-8')
  ? cp, GETWORDCOUNT(CPCONVERT(cp, "")), GETWORDCOUNT(CPCONVERT(cp, " " + CHR(9) + CHR(13) + CHR(10))), ;
    GETWORDCOUNT(CPCONVERT(cp, "x")), "[" + GETWORDNUM(CPCONVERT(cp, ""), 1) + "]"
ENDFOR
* 1251 has no e acute: that delimiter splits nothing there, nor does the Cyrillic one in 1252.
x = CPCONVERT(1251, "да нет")
? GETWORDCOUNT(x), GETWORDCOUNT(x, "é"), GETWORDCOUNT(x, "н"), "[" + GETWORDNUM(x, 2, "н") + "]"
? GETWORDCOUNT(CPCONVERT(1252, "aéb"), "н")
