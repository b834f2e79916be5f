' The classic Recordset members that pages use beyond open/loop/close:
' paging, positions, Filter, Sort, Find, GetString, Supports, the Field
' properties, the SQL spellings rewritten for SQLite, and the Errors
' collection after a failing statement.
Dim conn, rs, i, line, e, n
Set conn = CreateObject("ADODB.Connection")
conn.Open "Provider=SQLite;Data Source=\shop.db"
conn.Execute "create table items(id integer primary key, name text, price real, qty integer, added text, big integer, pic blob, active integer)"
For i = 1 To 23
    conn.Execute "insert into items(name, price, qty, added, big, active) values('item" & Right("0" & i, 2) & "', " & (i * 1.5) & ", " & (i Mod 4) & ", #" & ((i Mod 12) + 1) & "/15/2024#, 5000000000, " & IIf(i Mod 2 = 0, "True", "False") & ")"
Next
conn.Execute "update items set name = null where id = 7"
conn.Execute "insert into items(name, price, qty, added, big, pic, active) values('O''Hara', 0, 0, #2024-03-01 14:30#, -5000000000, x'000102', TRUE)"

Function IIf(c, a, b)
    If c Then IIf = a Else IIf = b
End Function

' --- rewritten spellings reach SQLite as SQLite's own ---
Set rs = conn.Execute("SELECT TOP 3 id, name FROM items WHERE active = True ORDER BY id DESC")
line = ""
Do Until rs.EOF
    line = line & rs("id") & " "
    rs.MoveNext
Loop
WScript.Echo "top 3 active: " & line
Set rs = conn.Execute("select count(*) as n from items where added < #6/1/2024# and name <> 'TOP 5 True'")
WScript.Echo "before June: " & rs("n")
Set rs = conn.Execute("select added from items where name = 'O''Hara'")
WScript.Echo "date literal stored: " & rs("added")
Set rs = conn.Execute("select Now() > '2020-01-01' as recent")
WScript.Echo "now is recent: " & rs("recent")

' --- paging ---
Set rs = CreateObject("ADODB.Recordset")
rs.Open "select id, name, price from items order by id", conn, 3, 1
rs.PageSize = 5
WScript.Echo "records " & rs.RecordCount & " pages " & rs.PageCount & " cursor " & rs.CursorType & " lock " & rs.LockType
rs.AbsolutePage = 5
line = ""
For i = 1 To rs.PageSize
    If rs.EOF Then Exit For
    line = line & rs("id") & ","
    rs.MoveNext
Next
WScript.Echo "page 5: " & line & " eof " & rs.EOF & " page " & rs.AbsolutePage & " position " & rs.AbsolutePosition
rs.AbsolutePosition = 12
WScript.Echo "position 12: id " & rs("id") & " page " & rs.AbsolutePage
rs.MoveFirst
rs.MovePrevious
WScript.Echo "before first: bof " & rs.BOF & " position " & rs.AbsolutePosition & " page " & rs.AbsolutePage
On Error Resume Next
rs.AbsolutePage = 6
WScript.Echo "page 6 of 5: " & Err.Number
Err.Clear
rs.PageSize = 0
WScript.Echo "page size 0: " & Err.Number
Err.Clear
On Error GoTo 0

' --- Filter and Sort ---
rs.Filter = "price > 30 AND name LIKE 'item*'"
WScript.Echo "filter count " & rs.RecordCount & " first " & rs("name") & " filter " & rs.Filter
rs.Sort = "price DESC"
WScript.Echo "sorted first " & rs("name") & " " & rs("price")
rs.Filter = "name = Null OR name = 'o''hara'"
line = ""
Do Until rs.EOF
    line = line & rs("id") & ":" & rs("name") & " "
    rs.MoveNext
Loop
WScript.Echo "null or quoted: " & line
rs.Filter = 0
rs.Sort = ""
WScript.Echo "unfiltered " & rs.RecordCount & " first " & rs("id") & " filter " & rs.Filter
On Error Resume Next
rs.Filter = "nosuch = 1"
WScript.Echo "bad filter: " & Err.Number & " count still " & rs.RecordCount
Err.Clear
rs.Filter = "price >"
WScript.Echo "incomplete filter: " & Err.Number
Err.Clear
On Error GoTo 0

' --- Find ---
rs.MoveFirst
rs.Find "price >= 20"
WScript.Echo "find price>=20: " & rs("id")
rs.Find "price >= 20", 1
WScript.Echo "find again skipping: " & rs("id")
rs.Find "name = 'item03'", 0, -1
WScript.Echo "find backward: " & rs("id")
rs.Find "name = 'nobody'"
WScript.Echo "not found: eof " & rs.EOF

' --- GetString ---
rs.MoveFirst
WScript.Echo "getstring: [" & Replace(rs.GetString(2, 3, "|", ";", "-"), vbTab, "\t") & "] then id " & rs("id")
rs.AbsolutePosition = 7
WScript.Echo "null text: [" & rs.GetString(, 1, ",", "", "(null)") & "]"
rs.MoveLast
WScript.Echo "default delimiters: [" & Replace(Replace(rs.GetString(), vbTab, "<T>"), vbCr, "<R>") & "] eof " & rs.EOF

' --- Supports ---
WScript.Echo "supports find " & rs.Supports(&H80000) & " moveprevious " & rs.Supports(&H200) & " addnew " & rs.Supports(&H1000400) & " update " & rs.Supports(&H1008000)
rs.Close

' --- Field properties ---
Set rs = conn.Execute("select id, name, price, big, pic, added from items where pic is not null")
For Each i In Array(0, 1, 2, 3, 4)
    Set e = rs.Fields(i)
    WScript.Echo e.Name & ": type " & e.Type & " defined " & e.DefinedSize & " actual " & e.ActualSize & " original " & TypeName(e.OriginalValue) & " attrs " & e.Attributes
Next
WScript.Echo "big value " & rs("big") & " " & TypeName(rs("big").Value)
WScript.Echo "source " & rs.Source

' --- Errors ---
On Error Resume Next
conn.Execute "select * from nosuchtable"
WScript.Echo "err " & Hex(Err.Number) & " errors " & conn.Errors.Count
Set e = conn.Errors(0)
WScript.Echo "error: " & Hex(e.Number) & " " & e.SQLState & " native " & e.NativeError & " source " & e.Source & " [" & e.Description & "]"
Err.Clear
conn.Execute "insert into items(id, name) values(1, 'dup')"
WScript.Echo "constraint: " & Hex(Err.Number) & " " & conn.Errors(0).SQLState & " native " & conn.Errors(0).NativeError & " count " & conn.Errors.Count
Err.Clear
n = 0
For Each e In conn.Errors
    n = n + 1
Next
WScript.Echo "for each " & n
conn.Errors.Clear
WScript.Echo "cleared " & conn.Errors.Count
conn.Execute "select 1"
WScript.Echo "success leaves " & conn.Errors.Count & " err " & Err.Number
n = conn.Errors(0).Number
WScript.Echo "no item: " & Err.Number
On Error GoTo 0
conn.Close
