' 100k rows inserted in one transaction, then 20 pages of 50 rows read with
' the paging of Execute, through Tarnix.Database.
'   tarnix db_tarnix_database.vbs FILE ROWS
Dim db, rs, i, page, total, rows
rows = CLng(WScript.Arguments(1))
Set db = CreateObject("Tarnix.Database")
db.Open WScript.Arguments(0)
db.Execute "create table items(id integer primary key, name text, price real)"
db.BeginTrans
For i = 1 To rows
    db.Execute "insert into items(id, name, price) values(" & i & ", 'item " & i & "', " & (i Mod 1000) & ".5)"
Next
db.CommitTrans
total = 0
For page = 0 To 19
    Set rs = db.Execute("select id, name, price from items order by id", page * (rows \ 20), 50)
    Do Until rs.EOF
        total = total + rs(0)
        rs.MoveNext
    Loop
Next
WScript.Echo "rows " & db.Execute("select count(*) from items")(0) & " sum " & total
