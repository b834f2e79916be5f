' Changing and deleting stored rows through a Recordset: values bound,
' the row found by the values read, edits written on Update or on moving
' off the row, a row changed by someone else refused, edits under a Filter.
Set conn = CreateObject("ADODB.Connection")
conn.Open "Provider=SQLite;Data Source=\ed.db"
conn.Execute "drop table if exists people"
conn.Execute "create table people(id integer primary key, name text, age integer)"
conn.Execute "insert into people(name, age) values('ann', 30), ('bob', 40), ('cy', 50), ('dee', 60)"
Set rs = CreateObject("ADODB.Recordset")
rs.Open "select * from people order by id", conn, 1, 3
rs("name") = "Ann'); drop table people; --"
rs("age") = rs("age") + 1
WScript.Echo "pending " & rs("name") & " " & rs("age")
rs.Update
rs.MoveNext
rs("age") = 41
rs.MoveNext
WScript.Echo "moved on: " & rs("name")
rs.Delete
rs.MoveNext
WScript.Echo "after delete next: " & rs("name")
rs("age") = 99
rs.CancelUpdate
WScript.Echo "cancelled " & rs("age")
rs.Close
Set rs = conn.Execute("select id, name, age from people order by id")
Do Until rs.EOF
  WScript.Echo rs("id") & " " & rs("name") & " " & rs("age")
  rs.MoveNext
Loop
Set rs = CreateObject("ADODB.Recordset")
rs.Open "select * from people", conn, 1, 3
conn.Execute "update people set age = 0 where id = 1"
rs("age") = 5
On Error Resume Next
rs.Update
WScript.Echo "changed under us: " & Hex(Err.Number) & " " & Err.Description
Err.Clear
rs.CancelUpdate
rs.Filter = "age > 50"
rs("name") = "dee2"
rs.Filter = 0
rs.MoveLast
WScript.Echo "through filter: " & rs("name")
rs.Close
Set rs = conn.Execute("select count(*) as n from people")
rs("n") = 3
rs.Update
WScript.Echo "computed column: " & Hex(Err.Number) & " " & conn.Errors(0).Description
Err.Clear

' A second connection meets the first one's write lock: with CommandTimeout
' 1 it gives up with "database is locked", recorded in its Errors.
Dim other
Set other = CreateObject("ADODB.Connection")
other.CommandTimeout = 1
other.Open "Provider=SQLite;Data Source=\ed.db"
WScript.Echo "timeouts " & other.CommandTimeout & " " & other.ConnectionTimeout & " provider " & other.Provider & " location " & other.CursorLocation
conn.BeginTrans
conn.Execute "insert into people(name, age) values('held', 1)"
On Error Resume Next
other.Execute "insert into people(name, age) values('blocked', 2)"
WScript.Echo "blocked: " & Hex(Err.Number) & " " & Err.Description & " " & other.Errors(0).SQLState
Err.Clear
On Error GoTo 0
conn.RollbackTrans
other.Execute "insert into people(name, age) values('after', 3)"
WScript.Echo "after rollback: " & other.Execute("select count(*) from people where name in ('held', 'blocked', 'after')")(0)
other.Close
