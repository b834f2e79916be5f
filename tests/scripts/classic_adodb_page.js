// The classic data objects from JScript: open, loop, AddNew/Update,
// GetRows, paging, Filter and an edit, as JScript pages write them.
var conn = new ActiveXObject("ADODB.Connection");
conn.Open("Provider=SQLite;Data Source=\\page.db");
conn.Execute("create table news(id integer primary key, title text, hits integer)");
var rs = new ActiveXObject("ADODB.Recordset");
rs.Open("select * from news", conn, 1, 3);
for (var i = 1; i <= 12; i++) {
    rs.AddNew();
    rs("title") = "story " + i;
    rs.Fields("hits").Value = i * 10;
    rs.Update();
}
rs.Close();
rs = conn.Execute("select id, title, hits from news order by id");
var line = "";
while (!rs.EOF) {
    line += rs("id").Value + ",";
    rs.MoveNext();
}
WScript.Echo("ids " + line);
rs.MoveFirst();
var rows = rs.GetRows().toArray();
WScript.Echo("getrows " + rows.length + " first title " + rows[1] + " last hits " + rows[rows.length - 1]);
rs = new ActiveXObject("ADODB.Recordset");
rs.Open("SELECT TOP 10 * FROM news ORDER BY hits DESC", conn, 3, 3);
rs.PageSize = 4;
rs.AbsolutePage = 3;
WScript.Echo("pages " + rs.PageCount + " page 3 starts at " + rs("title") + " count " + rs.RecordCount);
rs.Filter = "hits >= 100";
WScript.Echo("filtered " + rs.RecordCount + " first " + rs("title"));
rs("hits") = 1;
rs.Update();
rs.Close();
rs = conn.Execute("select hits from news where title = 'story 12'");
WScript.Echo("edited hits " + rs("hits"));
conn.Close();
// An absolute path in Data Source names that file.
var fso = new ActiveXObject("Scripting.FileSystemObject");
var absolute = fso.GetAbsolutePathName("absolute.db");
var second = new ActiveXObject("ADODB.Connection");
second.Open("Provider=SQLite;Data Source=" + absolute);
second.Execute("create table t(a integer)");
second.Close();
WScript.Echo("absolute path " + (absolute.charAt(0) == "/") + " created " + fso.FileExists(absolute));
