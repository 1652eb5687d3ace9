* STR: fixed notation with as many decimals as fit, the exponent form for numerics too wide for
* it, else asterisks.
SET PROCEDURE TO check.prg ADDITIVE
check("STR(-1234.567, 8, 2)")
check("STR(123.456, 5, 2)")
check("STR(-12345, 4)")
check("STR(1.5 * 10^20, 10)")
check("STR(-1.5 * 10^20, 10)")
check("STR(12345, 3)")
check("STR(7)")
check("STR(3.14159, 6, 2)")
check("STR(0.5, 5, 2)")
check("STR(-0.5, 5, 2)")
check("STR(1234.5678, 6, 3)")
check("STR(9.995, 4, 2)")
check("STR(10^300, 10)")
check("STR(10^308, 20)")
check("STR(10^300, 6)")
check("STR(1.5 * 10^15, 10)")
* Every digit of the largest values has room in fixed notation.
check("STR(10^308, 312, 2) == '1' + REPLICATE('0', 308) + '.00'")
check("STR(-(10^308), 311, 2) == ' -1' + REPLICATE('0', 308)")
check("STR(1.7976931348623157 * 10^308, 400, 80) == SPACE(10) + '1797693134862316' + REPLICATE('0', 293) + '.' + REPLICATE('0', 80)")
check("STR(0.000001, 10, 3)")
check("STR(-0.001, 10, 2)")
check("STR(0)")
check("STR(0, 5, 2)")
check("STR(0, 3, 2)")
check("STR(0.4)")
check("STR(-0.5)")
check("STR(5, 0)")
check("STR(5, 3, 1)")
check("STR(-5, 3, 1)")
check("STR(-9223372036854775807 - 1, 20)")
check("STR(2.5, 30, 25)")
check("STR($12.5, 8, 2)")
check("STR(-$12.56789, 10, 3)")
check("STR($0.4, 5)")
check("STR($1.23456, 10, 6)")
check("STR($123456, 5)")
check("STR(5, -1)")
check("STR(5, 10, -1)")
check("STR(1, 2^60)")
check("STR(.NULL.)")
check("STR('a')")
check("STR(.T.)")
* Integers without decimals: the digits right-aligned, a lone "0" for zero, asterisks when the
* sign and digits do not fit; the text is ASCII unless the point is not.
check("STR(0, 0)")
check("STR(0, 1)")
check("STR(-1, 1)")
check("STR(-1, 2)")
check("STR(-12345, 5)")
check("STR(-12345, 6)")
check("STR(12345, 5)")
check("STR(123, 0)")
check("STR(9223372036854775807)")
check("STR(9223372036854775807, 19)")
check("STR(-9223372036854775807 - 1, 19)")
check("STR(42, 3, 0)")
* Widths on both sides of 64 characters, and far beyond.
check("STR(-12345, 64) == SPACE(58) + '-12345'")
check("STR(-12345, 65) == SPACE(59) + '-12345'")
check("STR(7, 200) == SPACE(199) + '7'")
check("LEN(STR(1, 64)) + LEN(STR(1, 65))")
check("CHARSET(STR(5)) + CHARSET(STR(0, 0)) + CHARSET(STR(5, 0))")
SET POINT TO CHR(183)
check("STR(5, 3)")
check("CHARSET(STR(5)) + CHARSET(STR(0, 0)) + CHARSET(STR(0, 3)) + CHARSET(STR(5, 0)) + CHARSET(STR(-5, 1))")
check("STR(5, 4, 1)")
SET POINT TO "."
* An integer and a width of up to 64 is the usual call; a width or value of another kind, a null
* and a by-reference argument read as everywhere else.
check("STR(42, 5.9)")
check("STR(42, $3)")
check("STR(42, .NULL.)")
check("STR(.NULL., 5)")
check("STR(42, 'a')")
check("STR(42, -1)")
check("STR(42, 5, .NULL.)")
LOCAL n, w
n = 42
w = 6
? "[" + STR(@n, @w) + "]", "[" + STR(@n) + "]"
* Widths about the eight-character steps of the layout, and values about 32 bits.
LOCAL row
FOR EACH n IN ARRAY(-7, 4294967295, 4294967296, -4294967296, -9223372036854775807 - 1)
  row = ""
  FOR EACH w IN ARRAY(1, 2, 7, 8, 9, 15, 16, 17, 20)
    row = row + "[" + STR(n, w) + "]"
  ENDFOR
  ? row
ENDFOR
* Digit counts across the powers of ten, both signs, integers and money.
LOCAL v
FOR EACH v IN ARRAY(1, 9, 10, 11, 99, 100, 101, 999, 1000, 1009, 99999, 100000, 1234567890, 9223372036854775807, -1, -10, -99, -100, -101, $922337203685477.5807, -$0.0001, $100)
  ? "[" + STR(v, 21) + "][" + STR(v, 25, 3) + "]"
ENDFOR
