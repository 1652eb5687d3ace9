* Json.Decode of objects: a name met again (in any case) keeps its first value, before and after
* an object's sixteenth property; one name in several spellings across objects; text that fails
* inside nested objects after values were read; text in another character set, ASCII or not;
* strings whose escaped quotes and backslashes sit next to the closing quote.
LOCAL s, i, o
s = "{"
FOR i = 1 TO 20
  s = s + '"p' + TRANSFORM(i) + '": "v' + TRANSFORM(i) + '", '
ENDFOR
s = s + '"P3": 99, "p20": {"x": "dropped"}, "p21": [1, {"P1": 1, "p1": 2}]}'
? Json.Encode(Json.Decode(s))
? Json.Encode(Json.Decode('{"a": "one", "b": {"x": 1}, "A": {"y": "two"}, "B": "three"}'))
? Json.Encode(Json.Decode('[{"Name": 1}, {"name": "two"}, {"NAME": [3]}, {"nAmE": {"Name": 4}}]'))
o = Json.Decode('[{"a": "s", "b": {"c": "t", "d": }}]')
? VARTYPE(o)
? Json.Decode('{"a": "s", "b": {"c": "t", "e": [1, "u"]')
TRY
  ? Json.Decode('{"a": "s", "b": {"c": "t", "d": "\q"}}')
CATCH TO o
  ? o.ErrorNo, o.Message
ENDTRY
? Json.Encode(Json.Decode(CPCONVERT("windows-1252", '{"a": "plain", "b": [1, 2]}')))
o = Json.Decode(CPCONVERT("windows-1252", '{"a": "été", "b": "€"}'))
? o.a, LEN(o.a), o.b, Json.Encode(o)
? Json.Encode(Json.Decode('{}')), Json.Encode(Json.Decode('[{}, {"k": {}}]'))
o = Json.Decode('["a\\", "b\"c", "\"", "x\\\"y", "", "\\\\"]')
? ALEN(o), o[1], o[2], o[3], o[4], LEN(o[5]), o[6]
? Json.Encode(o)
? VARTYPE(Json.Decode('["a\\"')), VARTYPE(Json.Decode('"abc\')), VARTYPE(Json.Decode('"abc'))
