* Storing to a method call (o.Item(k) = v) is a syntax error reported with the place of the call,
* as any other build error is; the program does not run.
? "never printed"
o = CREATEOBJECT("Collection")
o.Item("a") = 1
