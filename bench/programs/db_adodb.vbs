' The same work through the classic ADODB objects: 100k inserts in one
' transaction, then 20 pages of 50 rows through PageSize/AbsolutePage.
'   tarnix db_adodb.vbs FILE ROWS
Dim conn, rs, i, page, total, rows, n
rows = CLng(WScript.Arguments(1))
Set conn = CreateObject("ADODB.Connection")
conn.Open "Provider=SQLite;Data Source=" & WScript.Arguments(0)
conn.Execute "create table items(id integer primary key, name text, price real)"
conn.BeginTrans
For i = 1 To rows
    conn.Execute "insert into items(id, name, price) values(" & i & ", 'item " & i & "', " & (i Mod 1000) & ".5)"
Next
conn.CommitTrans
total = 0
For page = 0 To 19
    Set rs = conn.Execute("select id, name, price from items order by id limit 50 offset " & page * (rows \ 20))
    Do Until rs.EOF
        total = total + rs(0)
        rs.MoveNext
    Loop
Next
WScript.Echo "rows " & conn.Execute("select count(*) from items")(0) & " sum " & total
