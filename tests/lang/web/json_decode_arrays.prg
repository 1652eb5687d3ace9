* Json.Decode of arrays: sibling arrays at one depth around deeper ones, each with only its own
* items; a document that fails inside a later array after earlier ones were read, then a good one;
* strings without escapes (empty, non-ASCII, next to escaped ones) keep their exact text.
LOCAL o, i, s
o = Json.Decode('[[1, 2, 3], [4], [], [5, [6, [7, 8], 9], 10], [11, 12]]')
? ALEN(o), ALEN(o[1]), ALEN(o[2]), ALEN(o[3]), ALEN(o[4]), ALEN(o[5])
? Json.Encode(o)
? Json.Encode(Json.Decode('{"a": [1, {"b": [2, 3]}, 4], "c": [5], "d": [[], [6]]}'))
? VARTYPE(Json.Decode('[[1, 2], [3, [4, 5], "x", ], [6, }]'))
TRY
  ? Json.Decode('[[1, 2], [3, [4, 5], [6, "\q"]]]')
CATCH TO o
  ? o.ErrorNo
ENDTRY
? Json.Encode(Json.Decode('[[1], [2, 3], [[4]]]'))
o = Json.Decode('["", "plain", "été €", "a\nb", "after", "\u00e9", "é"]')
? ALEN(o), LEN(o[1]), o[2], o[3], LEN(o[3]), LEN(o[4]), o[5], o[6], o[7], o[6] == o[7]
? Json.Encode(o)
s = "["
FOR i = 1 TO 300
  s = s + "[" + TRANSFORM(i) + ", " + '"s' + TRANSFORM(i) + '"], '
ENDFOR
s = s + "[]]"
o = Json.Decode(s)
? ALEN(o), Json.Encode(o[1]), Json.Encode(o[150]), Json.Encode(o[300]), Json.Encode(o[301])
