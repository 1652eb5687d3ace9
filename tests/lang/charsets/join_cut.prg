* Joining texts of two charsets: a character cut off at the end of the left text becomes one
* substitute and takes no bytes of the right text.
* UTF-32LE 'A' and one stray byte, then 'c' from UTF-8.
shown(CPCONVERT('utf-32le', 0h4100000042) + 'c')
* UTF-16LE 'A' and one stray byte, then 'c'.
shown(CPCONVERT('utf-16le', 0h410042) + 'c')
* A double-byte code page ending in a lead byte; 'c' in UTF-16LE and in UTF-8.
shown(CPCONVERT('windows-936', 0h4181) + CPCONVERT('utf-16le', 'c'))
shown(CPCONVERT('windows-936', 0h4181) + 'c')
* The right text cut off: the left side is whole, the substitute ends the text.
shown(CPCONVERT('utf-16le', 'c') + CPCONVERT('windows-936', 0h4181))
* Whole texts join as before.
shown(CPCONVERT('utf-32le', 'A') + 'é')
shown(CPCONVERT('utf-16le', 'ab') + CPCONVERT('utf-32le', 'cd'))
* One charset on both sides joins the bytes as they are.
shown(CPCONVERT('utf-16le', 0h41003DD8) + CPCONVERT('utf-16le', 0h00DE))
shown(CPCONVERT('utf-8', 0h41F09F) + CPCONVERT('utf-8', 0h9880))

PROCEDURE shown(x)
  ? CHARSET(x), LEN(x), STRCONV(x, 15)
ENDPROC
