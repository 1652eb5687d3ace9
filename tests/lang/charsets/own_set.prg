* CPCONVERT into the set the bytes are read in still converts them: what is not valid in the set
* becomes its substitute, and valid text comes back unchanged.
SET PROCEDURE TO check.prg ADDITIVE
x = CPCONVERT('binary', CHR(255) + 'A')
check("STRCONV(CPCONVERT('utf-8', 'utf-8', x), 15)")
check("STRCONV(CPCONVERT('ascii', 'ascii', x), 15)")
check("STRCONV(CPCONVERT(1252, 1252, x), 15)")
check("STRCONV(CPCONVERT('ibm-437', 'ibm-437', x), 15)")
check("CHARSET(CPCONVERT('utf-8', 'utf-8', x))")
* Valid text, given in its own set by name or taken from its tag.
u = CPCONVERT('utf-8', 'Grüße')
check("STRCONV(CPCONVERT('utf-8', u), 15)")
check("STRCONV(CPCONVERT('utf-8', 'utf-8', u), 15)")
check("CPCONVERT('utf-8', u) == u")
w = CPCONVERT('utf-16le', 'Grüße')
check("STRCONV(CPCONVERT('utf-16le', w), 15)")
* Into binary and out of it the bytes pass unchanged.
check("STRCONV(CPCONVERT('binary', 'binary', x), 15)")
check("STRCONV(CPCONVERT('binary', u), 15)")
