* Hooks in a subclass on a property its parent declares: the value the hook's class stores (read
* and written by the hook through This) starts as the parent's initial value, however far up the
* property is declared and whichever hook the subclass has; a subclass that declares the property
* itself keeps its own value, and a hook on a property no user class declares starts empty.
LOCAL o, e
o = CREATEOBJECT("ReadHook")
? "read hook:", o.X
? "parent method:", o.ParentX()
o.X = 7
? "after 7:", o.X, o.ParentX()
o = CREATEOBJECT("WriteHook")
? "write hook:", o.X, o.ParentX()
o.X = 4
? "after 4:", o.X, o.ParentX()
o = CREATEOBJECT("Below")
? "below a hook:", o.X
o = CREATEOBJECT("HookOverHook")
? "hook over hook:", o.X
o = CREATEOBJECT("OwnValue")
? "own value:", o.X
o = CREATEOBJECT("ArrayHook")
TRY
  ? "array hook:", o.A[1]
CATCH TO e
  ? "array hook:", e.ErrorNo
ENDTRY
o = CREATEOBJECT("NoDeclaration")
? "no declaration:", o.Y
* Instances made after the first see the same start, and do not share what one of them stored.
o = CREATEOBJECT("ReadHook")
e = CREATEOBJECT("ReadHook")
o.X = 1
? "two instances:", o.X, e.X

DEFINE CLASS Base AS Custom
  X = 5
  DIMENSION A(3)
  FUNCTION ParentX
    RETURN This.X
  ENDFUNC
ENDDEFINE

DEFINE CLASS ReadHook AS Base
  FUNCTION X_Access
    RETURN This.X * 10
  ENDFUNC
ENDDEFINE

DEFINE CLASS WriteHook AS Base
  FUNCTION X_Assign(v)
    This.X = v + 100
  ENDFUNC
ENDDEFINE

* A class below the hooking one: its instance reaches the hook in the middle link.
DEFINE CLASS Below AS ReadHook
ENDDEFINE

* Hooks at two levels: the lower one's stored value comes from the declaring class too.
DEFINE CLASS HookOverHook AS ReadHook
  FUNCTION X_Access
    RETURN This.X + 1
  ENDFUNC
ENDDEFINE

DEFINE CLASS OwnValue AS Base
  X = 9
  FUNCTION X_Access
    RETURN This.X * 10
  ENDFUNC
ENDDEFINE

DEFINE CLASS ArrayHook AS Base
  FUNCTION A_Access(i)
    RETURN ALEN(This.A)
  ENDFUNC
ENDDEFINE

DEFINE CLASS NoDeclaration AS Base
  FUNCTION Y_Access
    RETURN This.Y
  ENDFUNC
ENDDEFINE
