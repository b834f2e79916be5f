' ADODB.Command: values reach the SQL only through their ? placeholders.
Dim conn, cmd, rs, p
Set conn = CreateObject("ADODB.Connection")
conn.Open "Data Source=shop.db"
conn.Execute "create table users(name text, pass text)"
conn.Execute "insert into users values('admin', 'secret')"
Set cmd = CreateObject("ADODB.Command")
Set cmd.ActiveConnection = conn
cmd.CommandText = "select count(*) as n from users where name = ? and pass = ?"
cmd.Parameters.Append cmd.CreateParameter("name", 200, 1, 50, "admin")
cmd.Parameters.Append cmd.CreateParameter("pass", 200, 1, 50, "' or '1'='1")
Set rs = cmd.Execute
WScript.Echo "injection matches " & rs("n")
cmd.Parameters(1).Value = "secret"
Set rs = cmd.Execute
WScript.Echo "right password matches " & rs("n") & " (" & cmd.Parameters.Count & " parameters)"
cmd.CommandText = "insert into users values(?, ?)"
cmd.Execute , Array("bob'); drop table users; --", Null)
Set rs = conn.Execute("select name, pass is null as nopass from users order by rowid")
Do While Not rs.EOF
    WScript.Echo rs("name") & " " & rs("nopass")
    rs.MoveNext
Loop
cmd.CommandText = "select ?"
On Error Resume Next
cmd.Execute , Array(1, 2)
WScript.Echo "too many values: " & Err.Description
conn.Close
