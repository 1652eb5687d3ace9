* Joining a text in one charset and ASCII text in another takes the ASCII bytes as they are, in
* the left text's charset; one byte that is not ASCII, wherever it stands, makes the right text
* convert into that charset instead.
LOCAL n, p, r, x, w
w = CPCONVERT(1252, 'N')
* A name and the text of a number, the usual pair.
x = CPCONVERT(1252, 'Name') + STR(-42, 6)
? CHARSET(x), LEN(x), "[" + x + "]"
x = STR(7, 3) + CPCONVERT(1252, 'City')
? CHARSET(x), LEN(x), "[" + x + "]"
* UTF-8 text on the right: all ASCII, then one 'é' at every place, for lengths about the steps of
* four and eight bytes.
FOR EACH n IN ARRAY(1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24)
  r = CPCONVERT('utf-8', REPLICATE('z', n))
  x = w + r
  ? n, CHARSET(x), LEN(x), x == CPCONVERT(1252, 'N' + REPLICATE('z', n))
  FOR p = 1 TO n
    r = CPCONVERT('utf-8', REPLICATE('x', p - 1) + 'é' + REPLICATE('y', n - p))
    x = w + r
    IF CHARSET(x) != 'windows-1252' OR LEN(x) != n + 1 OR !(x == CPCONVERT(1252, 'N' + REPLICATE('x', p - 1) + 'é' + REPLICATE('y', n - p)))
      ? "wrong join at", n, p, CHARSET(x), LEN(x), STRCONV(x, 15)
    ENDIF
  ENDFOR
ENDFOR
* Empty sides keep the left charset.
x = CPCONVERT(1252, '') + CPCONVERT('utf-8', 'ab')
? CHARSET(x), LEN(x)
x = CPCONVERT('utf-8', 'ab') + CPCONVERT(1252, '')
? CHARSET(x), LEN(x)
x = CPCONVERT('utf-16le', '') + 'ab'
? CHARSET(x), LEN(x), STRCONV(x, 15)
* A text joined onto itself, and appended to while another variable holds it.
x = CPCONVERT(1252, 'ab') + STR(1, 2)
r = x
x = x + x
x = x + x
? "[" + x + "]", "[" + r + "]"
x = x + 'é'
? CHARSET(x), LEN(x), "[" + r + "]"
