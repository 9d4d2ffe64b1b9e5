<!DOCTYPE html>
<html>
<head>
  <meta http-equiv="Content-Type" content="text/html; charset=UTF-8">
  <title>Поисковая система :: редактор</title>
  $head_info$
</head>
<body class="edit-page">
<table class="main_head" width="100%">
<tr>
  <td class="main_head_info">$index_name$</td>
  <td class="main_head_info">Документов в коллекции: $doc_count$</td>
  <td class="main_head_info" title="$path$ ($run$, $process_id$)">&nbsp;</td>
</tr>
</table>
$data$
</body>
</html>
