* Collection keys in several charsets, ordered by code point whatever their bytes: mixed case,
* trailing blanks, accented letters from one byte and from several, text that is not valid UTF-8,
* a supplementary character, keys equal in code points but not in bytes (duplicates), long keys;
* then binary keys among text keys (a binary byte is a code point of its own, one from 0x80 up
* above every character, so it equals no character beyond ASCII). Each set of keys
* is added, looked up, walked both ways by key, partly removed and walked again, with SET EXACT
* OFF and ON (keys always compare whole).
LOCAL pass
DIMENSION keys(32)
keys[1] = "abc"
keys[2] = "ABC"
keys[3] = "Abc"
keys[4] = "ab"
keys[5] = "ab "
keys[6] = "ab  "
keys[7] = CHR(233)
keys[8] = CHR(201)
keys[9] = CHR(128)
keys[10] = CHR(255)
keys[11] = "e" + CHR(233)
keys[12] = CPCONVERT('utf-8', CHR(233))
keys[13] = CPCONVERT('utf-8', "ab ")
keys[14] = CPCONVERT('utf-8', CHR(128) + "x")
keys[15] = CPCONVERT('binary', 'utf-8', CHR(255) + "a")
keys[16] = CPCONVERT('binary', 'utf-16le', CHR(0x3D) + CHR(0xD8) + CHR(0x00) + CHR(0xDE))
keys[17] = CPCONVERT('utf-16le', 'utf-8', keys[16])
keys[18] = CPCONVERT(437, CHR(233))
keys[19] = CPCONVERT(437, "abc")
keys[20] = CPCONVERT('utf-16le', "A")
keys[21] = ""
keys[22] = CHR(0)
keys[23] = "a" + CHR(0)
keys[24] = CPCONVERT('binary', 'utf-16le', CHR(0x00) + CHR(0xDC))
keys[25] = CPCONVERT('utf-8', REPLICATE("k", 40) + CHR(233))
keys[26] = REPLICATE("k", 40)
keys[27] = CPCONVERT('binary', 'utf-8', CHR(0xE2) + CHR(0x82) + "A")
keys[28] = CPCONVERT('binary', 'utf-8', CHR(0xE2) + CHR(0x82) + "B")
keys[29] = CPCONVERT('binary', 'utf-8', CHR(0xC3))
keys[30] = CPCONVERT('binary', 'utf-8', CHR(0xC3) + "x")
keys[31] = CPCONVERT('binary', 'utf-8', CHR(0xC0) + CHR(0x80))
keys[32] = CPCONVERT('binary', 'utf-8', CHR(0xED) + CHR(0xA0) + CHR(0x80))
DIMENSION mixed(8)
mixed[1] = "abc"
mixed[2] = CPCONVERT('binary', "abd")
mixed[3] = CHR(233)
mixed[4] = CPCONVERT('binary', CHR(233))
mixed[5] = CPCONVERT('utf-8', CHR(233))
mixed[6] = CPCONVERT('binary', "ab")
mixed[7] = "ab "
mixed[8] = CPCONVERT('binary', "")
FOR pass = 1 TO 2
  IF pass = 1
    SET EXACT OFF
  ELSE
    SET EXACT ON
  ENDIF
  ? "SET EXACT", SET("EXACT")
  try_keys(@keys)
  try_keys(@mixed)
ENDFOR

PROCEDURE try_keys(keys)
  LOCAL c, i, k, v, s, x, n
  n = ALEN(keys)
  c = CREATEOBJECT("Collection")
  s = "add"
  FOR i = 1 TO n
    TRY
      c.Add(i, keys[i])
      s = s + " " + TRANSFORM(i)
    CATCH TO x
      s = s + " " + TRANSFORM(i) + "!" + TRANSFORM(x.ErrorNo)
    ENDTRY
  ENDFOR
  ? s
  ? "count", c.Count
  s = "item"
  FOR i = 1 TO n
    TRY
      s = s + " " + TRANSFORM(c.Item(keys[i])) + "@" + TRANSFORM(c.GetKey(keys[i]))
    CATCH TO x
      s = s + " !" + TRANSFORM(x.ErrorNo)
    ENDTRY
  ENDFOR
  ? s
  s = "absent"
  FOR EACH k IN ARRAY("aB", "abc ", CPCONVERT('utf-8', "ABc"), CPCONVERT('utf-16le', CHR(201) + "x"), "e", CHR(0) + CHR(0))
    s = s + " " + TRANSFORM(c.GetKey(k))
  ENDFOR
  ? s
  walk(c, 2)
  walk(c, 3)
  s = "remove"
  FOR i = 1 TO n STEP 3
    TRY
      c.Remove(keys[i])
      s = s + " " + TRANSFORM(i)
    CATCH TO x
      s = s + " " + TRANSFORM(i) + "!" + TRANSFORM(x.ErrorNo)
    ENDTRY
  ENDFOR
  ? s
  walk(c, 2)
  s = "again"
  FOR i = 1 TO n STEP 3
    TRY
      c.Add(100 + i, keys[i])
      s = s + " " + TRANSFORM(i)
    CATCH TO x
      s = s + " " + TRANSFORM(i) + "!" + TRANSFORM(x.ErrorNo)
    ENDTRY
  ENDFOR
  ? s
  walk(c, 3)
ENDPROC

PROCEDURE walk(c, order)
  LOCAL k, v, s
  c.KeySort = order
  s = "keysort " + TRANSFORM(order) + ":"
  FOR EACH KEY k VALUE v IN c
    s = s + " " + TRANSFORM(v) + "=" + STRCONV(k, 15) + "/" + CHARSET(k)
  ENDFOR
  ? s
ENDPROC
