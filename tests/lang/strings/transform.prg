* TRANSFORM: pictures of integers ("9" and "#" digit positions, the last "." before the
* decimals, "@L" for leading zeros); other values give their text.
SET PROCEDURE TO check.prg ADDITIVE
check("TRANSFORM(1234567, '999,999,999')")
check("TRANSFORM(-1234567, '999,999,999')")
check("TRANSFORM(42, '@L 9,999')")
check("TRANSFORM(-5, '999')")
check("TRANSFORM(-5, '@L 999')")
check("TRANSFORM(1234, '99')")
check("TRANSFORM(5, '99.99')")
check("TRANSFORM(0, '999')")
check("TRANSFORM(0, '@L 999')")
check("TRANSFORM(0, '99.99')")
check("TRANSFORM(5, '##')")
check("TRANSFORM(-12, '99')")
check("TRANSFORM(-12, '@L99')")
check("TRANSFORM(123456, '999,999.99')")
check("TRANSFORM(1234567, '999,999.99')")
check("TRANSFORM(5, 'x')")
check("TRANSFORM(0, 'x')")
check("TRANSFORM(12, '€99')")
check("TRANSFORM(9223372036854775807, '99999999999999999999')")
check("TRANSFORM(-9223372036854775807 - 1, '99999999999999999999')")
check("TRAN(5, '99')")
check("TRANSFORM(1.5, '99.9')")
check("TRANSFORM('abc', '99')")
check("TRANSFORM(.NULL., '99')")
check("TRANSFORM(5)")
check("TRANSFORM(2.5)")
check("TRANSFORM(7, .NULL.)")
check("TRANSFORM(5, '@X 99')")
check("TRANSFORM(1.5, '@X')")
* Separators left of the first digit are blanked with the empty digit positions around them,
* so the sign sits next to the digits; a sign in front of every digit position stays.
check("TRANSFORM(123, '999,999')")
check("TRANSFORM(-123, '999,999')")
check("TRANSFORM(-1234, '999,999')")
check("TRANSFORM(0, '999,999')")
check("TRANSFORM(12, '$999')")
check("TRANSFORM(-123, '$999')")
* Other picture characters are copied as written, left of the first digit too; the "-" takes
* the nearest blank place left of the digits. Numbers with decimals still give their text.
check("TRANSFORM(7, '9X9Z5.9')")
check("TRANSFORM(-7, '9X9Z5.9')")
check("TRANSFORM(1234, '9X999')")
check("TRANSFORM(7, '9,999')")
check("TRANSFORM(-7, '9,999')")
check("TRANSFORM(45, '999-9999')")
check("TRANSFORM(1234567, '999-9999')")
check("TRANSFORM(12, '(999)')")
check("TRANSFORM(-12, '(999)')")
check("TRANSFORM(-7, 'X9')")
check("TRANSFORM(7, '@L 9X9')")
check("TRANSFORM(-7, '@L 99X9')")
check("TRANSFORM(0, '9X9')")
check("TRANSFORM(7.5, '9X9.9')")
* One argument: a number without decimals has no point, whatever it came from; one with
* decimals keeps them.
CREATE CURSOR nums (whole N(2), part N(5, 2))
APPEND BLANK
REPLACE whole WITH 1
REPLACE part WITH 1
check("TRANSFORM(whole)")
check("TRANSFORM(-whole)")
check("TRANSFORM(INT(whole))")
check("TRANSFORM(part)")
check("TRANSFORM(ROUND(2.5, 0))")
check("TRANSFORM(ROUND(-2.5, 0))")
check("TRANSFORM(ROUND(2.25, 1))")
* One argument under other SET values: an integer gives its plain digits, a number the session's
* decimal point.
SET POINT TO ","
SET SEPARATOR TO "."
SET DECIMALS TO 4
check("TRANSFORM(-1234567)")
check("TRANSFORM(0)")
check("TRANSFORM(9223372036854775807)")
check("TRANSFORM(-1234.5)")
check("'k' + TRANSFORM(12) + TRANSFORM(-3)")
SET POINT TO "."
SET SEPARATOR TO ","
SET DECIMALS TO 2
