* DTOC and string conversion under every SET DATE style (each with its own mark), with SET CENTURY
* on and off, over dates from the earliest year to the last, empty dates included.
LOCAL styles, dates, i, j, d, line, style
DIMENSION styles(14), dates(14)
styles(1) = "AMERICAN"
styles(2) = "ANSI"
styles(3) = "BRITISH"
styles(4) = "DMY"
styles(5) = "FRENCH"
styles(6) = "GERMAN"
styles(7) = "ITALIAN"
styles(8) = "JAPAN"
styles(9) = "LONG"
styles(10) = "MDY"
styles(11) = "SHORT"
styles(12) = "TAIWAN"
styles(13) = "USA"
styles(14) = "YMD"
dates(1) = DATE(2024, 3, 5)
dates(2) = DATE(1, 1, 1)
dates(3) = DATE(99, 12, 31)
dates(4) = DATE(999, 7, 4)
dates(5) = DATE(1000, 1, 1)
dates(6) = DATE(1582, 10, 4)
dates(7) = DATE(1582, 10, 15)
dates(8) = DATE(1900, 2, 28)
dates(9) = DATE(2000, 2, 29)
dates(10) = DATE(2005, 11, 30)
dates(11) = DATE(9999, 12, 31)
dates(12) = DATE(0, 0, 0)
dates(13) = {}
dates(14) = DATE(-44, 3, 15)
FOR i = 1 TO ALEN(styles)
  style = styles(i)
  SET DATE TO &style
  FOR j = 0 TO 1
    IF j = 0
      SET CENTURY OFF
    ELSE
      SET CENTURY ON
    ENDIF
    line = style + " " + IIF(j = 0, "OFF", "ON ") + ":"
    FOR EACH d IN dates
      line = line + " " + DTOC(d)
    ENDFOR
    ? line
  ENDFOR
ENDFOR
SET DATE TO AMERICAN
SET CENTURY ON
? TRANSFORM(DATE(2024, 3, 5)), DTOC(DATE(1, 2, 3)), DTOC(DATE(9999, 12, 31), 1)
