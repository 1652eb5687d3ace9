* NEWOBJECT with a module: a module that cannot be loaded and a class the module lacks are reported
* before a non-empty inApp argument is.
LOCAL cases, i, x
cases = CREATEOBJECT("Collection")
cases.Add([NEWOBJECT("Gadget", "newobject_module.prg", "app")])
cases.Add([NEWOBJECT("Widget", "no_such_module.prg", "app")])
cases.Add([NEWOBJECT("Widget", "newobject_module.prg", "app")])
cases.Add([NEWOBJECT("Gadget", .NULL., "app")])
cases.Add([NEWOBJECT("Widget", "newobject_module.prg", "", 3).Size])
FOR i = 1 TO cases.Count
  TRY
    ? cases.Item(i), EVALUATE(cases.Item(i))
  CATCH TO x
    ? cases.Item(i), x.ErrorNo, x.Message
  ENDTRY
ENDFOR
