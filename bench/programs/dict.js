// 1,000,000 inserts into Scripting.Dictionary, then 1,000,000 lookups.
var N = 1000000;
var d = new ActiveXObject("Scripting.Dictionary");
for (var i = 0; i < N; i++) d.Add("k" + i, i);
var total = 0;
for (var i = 0; i < N; i++) total += d.Item("k" + i);
WScript.Echo(d.Count, total);
