* REPLACE of a field the table does not have names the field, as an unknown variable is named;
* the record keeps its values, and a field of another area is named the same way.
LOCAL e
CREATE CURSOR people (name C(10), city C(10))
APPEND BLANK
REPLACE name WITH "Ann"
TRY
  REPLACE Town WITH "Bern"
CATCH TO e
  ? e.ErrorNo, e.Message
ENDTRY
? "[" + name + "]", "[" + city + "]"
SELECT 0
TRY
  REPLACE nosuch WITH 1 IN people
CATCH TO e
  ? e.ErrorNo, e.Message
ENDTRY
REPLACE zip WITH 1 IN people
