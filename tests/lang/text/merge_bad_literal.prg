* A merge expression holding a literal that cannot be built (31 February) fails the build, as the
* same literal anywhere else in the program does, where it merged the date the day count ran over to.
TEXT TO t TEXTMERGE NOSHOW
a <<{^2024-02-31}>> b
ENDTEXT
? t
