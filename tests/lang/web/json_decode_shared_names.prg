* Decoded objects with the same members: a property removed from or added to one leaves the others
* as they were; members in another order keep their own order; duplicate names in any case keep
* the first, also among many members and names outside ASCII.
LOCAL a, s, i
a = Json.Decode('[{"id": 1, "name": "a", "tags": [1], "x": {"k": 1}}, ' + ;
                '{"id": 2, "name": "b", "tags": [2], "x": {"k": 2}}, ' + ;
                '{"name": "c", "ID": 3, "x": {"k": 3}, "tags": [3]}]')
REMOVEPROPERTY(a[1], "id")
ADDPROPERTY(a[2], "extra", "e")
REMOVEPROPERTY(a[2], "NAME")
? Json.Encode(a)
? a[1].name, a[1].x.k, a[2].id, a[2].extra, a[3].id, a[3].name, ALEN(a[3].tags)
ADDPROPERTY(a[1], "id", 10)
a[2].tags = "t"
? Json.Encode(a)
? PEMSTATUS(a[1], "id", 5), PEMSTATUS(a[2], "name", 5), PEMSTATUS(a[3], "extra", 5)
* Twelve members, some named again in another case, the last one before the end.
s = "{"
FOR i = 1 TO 12
  s = s + '"m' + TRANSFORM(i) + '": ' + TRANSFORM(i) + ", "
ENDFOR
s = s + '"M2": -2, "Ölung": "first", "m12": -12, "öLUNG": "second", "ÖLUNG": "third"}'
a = Json.Decode(s)
? Json.Encode(a)
? a.m1, a.M2, a.m12, a.ölung, a.ÖLUNG
REMOVEPROPERTY(a, "m1")
REMOVEPROPERTY(a, "ÖLUNG")
? Json.Encode(a), a.m2, a.M12
