* A picture whose last unit is cut short (raw bytes relabelled as UTF-16LE or UTF-32LE) reads
* that piece as one more character, which the picture keeps like any other non-digit, past the
* count of whole units.
LOCAL p, x
p = CPCONVERT('binary', 'utf-16le', REPLICATE('9' + CHR(0), 129) + '9')
x = TRANSFORM(5, p)
? LEN(x), LEN(ALLTRIM(LEFT(x, 128))), STRCONV(RIGHT(x, 2), 15)
p = CPCONVERT('binary', 'utf-32le', REPLICATE('#' + REPLICATE(CHR(0), 3), 200) + '##')
x = TRANSFORM(42, p)
? LEN(x), LEN(ALLTRIM(LEFT(x, 198))), STRCONV(RIGHT(x, 3), 15)
