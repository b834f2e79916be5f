' Base64 of a whole file, without line breaks, written as ASCII text:
' tarnix base64_file.vbs INPUT OUTPUT (compared with "base64 -w 0").
Set args = Shell.Arguments
Set source = CreateObject("Tarnix.File")
source.Open args(2)
data = source.Read()
source.Close
Set target = CreateObject("Tarnix.File")
target.Create args(3)
target.CodePage = 20127
target.WriteText Tarnix.Encoding.Base64Encode(data)
target.Close
