' The classic data objects on an SQLite file: open/loop/close, AddNew/Update
' with a hostile value, GetRows, the error past the end, a foreign provider.
Dim conn, rs, n, a, i
Set conn = CreateObject("ADODB.Connection")
conn.Open "Provider=SQLite;Data Source=\data.db"
WScript.Echo "state " & conn.State
conn.Execute "create table guests(id integer primary key, name text, visits integer)"
conn.BeginTrans
conn.Execute "insert into guests(name, visits) values('ann', 3)"
conn.Execute "insert into guests(name, visits) values('bob', 5)"
conn.CommitTrans
Set rs = CreateObject("ADODB.Recordset")
rs.Open "SELECT * FROM guests", conn, 1, 3
rs.AddNew
rs("name") = "o'brien'); drop table guests; --"
rs("visits") = 7
rs.Update
rs.Close
Set rs = conn.Execute("select id, name, visits from guests order by id")
WScript.Echo "count " & rs.RecordCount & " fields " & rs.Fields.Count & " " & rs.Fields(1).Name
Do Until rs.EOF
    WScript.Echo rs("id") & " " & rs("name") & " " & rs.Fields("visits").Value & " " & rs(2)
    rs.MoveNext
Loop
rs.MoveFirst
a = rs.GetRows()
WScript.Echo "rows " & UBound(a, 2) + 1 & " cols " & UBound(a, 1) + 1 & " a(1,2)=" & a(1, 2)
WScript.Echo "eof after GetRows " & rs.EOF
On Error Resume Next
rs.MoveNext
WScript.Echo "past end: " & Err.Number & " " & Err.Description
Err.Clear
Set rs = Nothing
conn.Close
WScript.Echo "closed " & conn.State
conn.Open "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=c:\db\shop.mdb"
WScript.Echo "jet: " & Err.Number & " " & Err.Description
