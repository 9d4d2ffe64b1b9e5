// The search page's script: folds, the check boxes that open their forms,
// the menu, the help, the query preview, the precision select, the
// extra-field select, Ctrl+Enter, further result rows, the basket, the
// document links of a row, query completion, the feature finder, and the
// document view's jump to the first hit. It acts on the classes and ids the
// server writes into the page.
(function ($) {
  'use strict';
  // The base URL is where this script was loaded from, less "html/main.js":
  // the document view may run no inline script, so the page head's base_url
  // is only the fallback.
  var base = (function () {
    var s = document.currentScript && document.currentScript.src;
    var m = s ? /^[a-z]+:\/\/[^\/]+(\/.*?)html\/main\.js(\?.*)?$/i.exec(s) : null;
    if (m) return m[1];
    return (typeof base_url !== 'undefined' && base_url) ? base_url : '/';
  }());

  function esc(s) {
    return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;');
  }

  function formParams() {
    var form = $('#main_form');
    syncDocFields();
    return form.serialize();
  }

  function syncDocFields() {
    var vals = $('#show_doc_field').val() || [];
    $('#other_show_fields').val(vals.join(','));
  }

  function query() { return $.trim($('#req_text').val() || ''); }

  // The id of the query saved by the last search (empty when none was).
  function savedQuery() {
    return $.trim($('#use_query_val').val() || $('#use_query').val() || '');
  }

  function box(title, html) {
    $.colorbox({ html: '<div class="cb-box"><h3>' + esc(title) + '</h3>' + html + '</div>',
      width: '70%', maxHeight: '90%' });
  }

  // What the server said of a failed request: its error message when the
  // answer has one, else the status.
  function fail(title) {
    return function (xhr) {
      var msg = '';
      try {
        var j = JSON.parse(xhr.responseText || '');
        msg = (j && j.error && j.error.message) || '';
      } catch (e) {
        var m = /message="([^"]*)"/.exec(xhr.responseText || '');
        if (m) msg = $('<div>').html(m[1]).text();
      }
      box(title, '<p class="req-warning">' + (msg ? 'Ошибка на сервере: ' + esc(msg)
        : 'Сервер не ответил: ' + esc(xhr.status + ' ' + xhr.statusText)) + '</p>');
    };
  }

  function needQuery(title) {
    if (query() !== '') return false;
    box(title, '<p class="req-warning">Сначала введите запрос.</p>');
    return true;
  }

  function needSaved(title) {
    if (savedQuery() !== '') return false;
    box(title, '<p class="req-warning">Нет сохраненного запроса: выполните поиск с отметкой ' +
      '«Сохранение запроса».</p>');
    return true;
  }

  // Rows of objects as a table, the columns named by heads ([key, label]).
  function table(rows, heads) {
    var h = '<table class="res-tbl cb-tbl"><tr>';
    $.each(heads, function (i, c) { h += '<th class="rth">' + esc(c[1]) + '</th>'; });
    h += '</tr>';
    $.each(rows, function (i, r) {
      h += '<tr>';
      $.each(heads, function (j, c) {
        var v = r[c[0]];
        h += '<td>' + esc(v === undefined || v === null ? '' : v) + '</td>';
      });
      h += '</tr>';
    });
    return h + '</table>';
  }

  // A document card: its title, date, source and description as lines,
  // its text in a scrolling block, any further field as it comes.
  function cardHtml(card) {
    var labels = { doc_id: 'ИД', title: 'Заголовок', date: 'Дата', source: 'Источник',
      description: 'Описание', doc_name: 'Файл', dt: 'Дата', src: 'Источник', rank: 'Вес',
      zone: 'Зона', id: 'ИД' };
    var html = '';
    $.each($.isArray(card) ? card : [card], function (i, doc) {
      html += '<table class="doc-card res-tbl">';
      $.each(doc, function (k, v) {
        if (k === 'text' || k === 'snip' || k === 'preview' || v === '' || v === null) return;
        // The file the document came in, not the folder it was indexed from.
        if (k === 'doc_name') v = String(v).replace(/^.*[\/]/, '');
        html += '<tr><th class="rth">' + esc(labels[k] || k) + '</th><td>' +
          esc(typeof v === 'object' ? JSON.stringify(v) : v) + '</td></tr>';
      });
      html += '</table>';
      // The stored text may be the document's HTML: an inert parse gives
      // its words (nothing in it loads or runs).
      var text = doc.text || doc.preview || doc.snip || '';
      if (/<[a-z!?]/i.test(text)) {
        var page = new DOMParser().parseFromString(text.replace(/^\s*<\?xml[^>]*>/, ''),
          'text/html');
        $(page).find('script, style').remove();
        text = page.body ? page.body.textContent || '' : '';
      }
      text = $.trim(text.replace(/[ \t]+\n/g, '\n').replace(/\n{3,}/g, '\n\n'));
      if (text) html += '<pre class="doc-card-text">' + esc(text) + '</pre>';
    });
    return html || '<p>Карточка пуста.</p>';
  }

  function updateBasket() {
    $.get(base + 'basket', { action: 'getdocs' }, function (text) {
      var ids = $.trim(text) === '' ? [] : $.trim(text).split(',');
      var n = ids.length, d = n % 10;
      var end = (d >= 2 && d <= 4) ? 'a' : (d !== 1 ? 'ов' : '');
      $('button.basket').attr('cnt', n).toggleClass('basketdocs', n > 0)
        .text('Закладки: ' + n + ' документ' + end);
    }, 'text');
  }

  function basketIds(then) {
    $.get(base + 'basket', { action: 'getdocs' }, function (text) {
      then($.trim(text) === '' ? [] : $.trim(text).split(','));
    }, 'text');
  }

  function showBasket() {
    basketIds(function (ids) {
      var html = '<div class="basket-list"><b>Закладки</b><ul>';
      $.each(ids, function (i, id) {
        html += '<li class="basket-item" docid="' + esc(id) + '"><a target="_blank" href="' +
          esc(base + 'doc_text?doc_id=' + encodeURIComponent(id)) + '">' + esc(id) + '</a></li>';
      });
      if (!ids.length) html += '<li>Закладок нет: отметьте документы в списке.</li>';
      html += '</ul></div>';
      $.colorbox({ html: html, width: '50%' });
    });
  }

  function nextRows(btn) {
    var table = $(btn).closest('table.res-tbl');
    var shown = table.find('tr[docid]').length;
    var full = parseInt($('b.full-doc-count').first().text(), 10) || 0;
    var params = formParams() + '&show=html&only_table_rows=1&doc_beg_num=' + (shown + 1);
    $.get(base + '?' + params, function (rows) {
      var row = $(btn).closest('tr');
      row.before(rows);
      tidySnippets(table);
      var now = table.find('tr[docid]').length;
      $('b.show-doc-count').first().text(now);
      if (now >= full || now === shown) row.remove();
    }, 'text');
  }

  // A highlighted word's title names internal feature ids; the reader is
  // shown the word's normal form alone.
  function tidySnippets(scope) {
    $(scope).find('.spn-bold[title]').each(function () {
      var m = /^[^:]*:\s*(.*?)\s+Wt=.*$/.exec(this.title);
      this.title = m ? m[1] : '';
    });
  }

  // What a search page without rows says.
  function resultNotes() {
    var full = $('b.full-doc-count').first();
    if (full.length && parseInt(full.text(), 10) === 0 && !$('.res-none').length) {
      $('table.res-tbl').first().addClass('elhide');
      $('.search-res-main-info').first().after('<div class="res-none">По запросу «' +
        esc(query()) + '» ничего не найдено. Попробуйте другие слова или меньшую точность.</div>');
    }
    // An informer type without values keeps its select, so that another
    // type can be chosen.
    $('#informer').each(function () {
      if (parseInt($(this).attr('cnt'), 10) !== 0) return;
      // Nothing found: no type has values.
      if (full.length && parseInt(full.text(), 10) === 0) {
        $(this).addClass('elhide');
        return;
      }
      $(this).find('.informer-in').addClass('elhide');
      $(this).find('.informer-type').append('<p class="informer-none">В найденных документах ' +
        'нет значений этого типа: выберите другой.</p>');
    });
  }

  // A check box (or radio) that shows a block while it is on.
  function follow(boxSel, blockSel) {
    var sync = function () { $(blockSel).toggleClass('elhide', !$(boxSel).is(':checked')); };
    $(document).on('change', boxSel, sync);
    sync();
  }

  function followRadio(name, value, blockSel) {
    var sync = function () {
      $(blockSel).toggleClass('elhide', $('input[name="' + name + '"]:checked').val() !== value);
    };
    $(document).on('change', 'input[name="' + name + '"]', sync);
    sync();
  }

  // The calendar of the collection or of the saved query.
  function docsByDate(title, useQuery) {
    var p = { show: 'json' };
    if (useQuery) p.use_query = savedQuery();
    $.get(base + 'get_docs_by_date', p, function (data) {
      var rows = (data && data.rows) || [];
      if (!rows.length) {
        box(title, '<p>У документов нет дат.</p>');
        return;
      }
      box(title, '<p>Дней: ' + rows.length + (data.min_val && data.min_val !== 'null'
        ? ', с ' + esc(data.min_val) + ' по ' + esc(data.max_val) : '') + '</p>' +
        table(rows, [['date', 'Дата'], ['cnt', 'Документов']]));
    }, 'json').fail(fail(title));
  }

  // The persons, organisations and places of the documents found.
  function factsOfQuery(title) {
    // The fact extraction's places: regions (REG) and cities (SUBGEO).
    var types = [['FIO*NDX', 'Персоны'], ['ORG*NDX', 'Организации'], ['REG*NDX', 'Регионы'],
      ['SUBGEO*NDX', 'Города']];
    var parts = [], left = types.length;
    $.each(types, function (i, t) {
      $.get(base + 'get_feat_sum_info', { reqtext: query(), use_query: savedQuery(),
        feat_type: t[0], show: 'xml' }, function (xml) {
        var rows = [];
        $(xml).find('item').each(function () {
          rows.push({ name: $(this).attr('name'), req: $(this).attr('req_freq'),
            all: $(this).attr('freq') });
        });
        rows.sort(function (a, b) { return b.req - a.req; });
        parts[i] = '<h4>' + esc(t[1]) + '</h4>' + (rows.length
          ? table(rows.slice(0, 30), [['name', 'Название'], ['req', 'В найденных'],
            ['all', 'В коллекции']])
          : '<p>Не найдено.</p>');
      }, 'xml').fail(function () { parts[i] = '<h4>' + esc(t[1]) + '</h4><p>Нет данных.</p>'; })
        .always(function () {
          if (--left === 0) box(title, parts.join(''));
        });
    });
  }

  // The documents of the basket, or else those of the page.
  function chosenDocs(then) {
    basketIds(function (ids) {
      if (!ids.length)
        ids = $('table.res-tbl tr[docid]').slice(0, 3).map(function () {
          return $(this).attr('docid');
        }).get();
      then(ids);
    });
  }

  function similarDocs(title) {
    chosenDocs(function (ids) {
      if (!ids.length) {
        box(title, '<p class="req-warning">Отметьте документы в списке найденных.</p>');
        return;
      }
      $.get(base + 'get_similar_doc_req', { doc_ids: ids.join(','), show: 'json' },
        function (data) {
          if (!data || data.error || !data.data) {
            box(title, '<p class="req-warning">' + esc((data && data.error) ||
              'Запрос не построен.') + '</p>');
            return;
          }
          var href = base + '?' + $.param({ reqtext: data.data, show: 'html',
            doccnt: $('input[name="doccnt"]').val() || 10 });
          box(title, '<p>Документы: ' + esc(ids.join(', ')) + '</p><p><a class="similar-run" ' +
            'target="_blank" href="' + esc(href) + '">Найти похожие документы</a></p>' +
            '<pre class="similar-req">' + esc(data.data) + '</pre>');
        }, 'json').fail(fail(title));
    });
  }

  // A fragment's highlighted words in bold, everything else as text: the
  // fragment is parsed inert and only its words are kept.
  function fragmentHtml(markup) {
    var page = new DOMParser().parseFromString('<div>' + markup + '</div>', 'text/html');
    var out = '';
    $(page.body).find('div').first().contents().each(function () {
      var t = $(this).text();
      out += $(this).is('span.spn-bold, span.spn') ? '<b class="spn-bold">' + esc(t) + '</b>'
        : esc(t);
    });
    return out;
  }

  // The dated story of the chosen documents: the note builds the query of
  // documents similar to them and groups what it finds by date.
  function historicalNote(title, clust) {
    chosenDocs(function (ids) {
      if (!ids.length) {
        box(title, '<p class="req-warning">Отметьте документы в списке найденных.</p>');
        return;
      }
      var p = { doc_ids: ids.join(','), show: 'json' };
      if (clust) p.clust = '1';
      $.get(base + 'historical_note', p, function (data) {
        var html = '<p>Документы: ' + esc(ids.join(', ')) + '</p>';
        $.each($.trim((data && data['build_info:']) || '').split(/\r?\n/), function (i, s) {
          if (s) html += '<p class="req-warning">' + esc(s) + '</p>';
        });
        var items = (data && data.items) || [];
        html += '<p>Найдено документов с датой: ' + esc(data ? data.find_full_count : 0) + '</p>';
        if (items.length) {
          html += '<table class="res-tbl cb-tbl"><tr><th class="rth">Дата</th><th class="rth">' +
            'Заголовок</th><th class="rth">Источник</th><th class="rth">Фрагмент</th></tr>';
          $.each(items, function (i, it) {
            html += '<tr><td>' + esc(it.date || '') + '</td><td>' + esc(it.title || '') +
              '</td><td>' + esc(it.source || '') + '</td><td>' + fragmentHtml(it.fragment || '') +
              '</td></tr>';
          });
          html += '</table>';
        }
        box(title, html);
      }, 'json').fail(fail(title));
    });
  }

  // The features several queries share: one query a line, the feature type
  // from the finder's list; the table opens in a window of its own.
  function multyInformer() {
    var types = $('#feat_type option').filter(function () {
      return parseInt($(this).val(), 10) > 0;
    }).map(function () {
      return '<option value="' + esc($(this).val()) + '">' + esc($(this).text()) + '</option>';
    }).get().join('');
    box('Множественный информер', '<p>Запросы, по одному в строке:</p>' +
      '<textarea id="multy_reqs" rows="5" style="width: 100%">' + esc(query()) + '</textarea>' +
      '<p>Тип признака: <select id="multy_ft">' + types + '</select> ' +
      '<button id="multy_run">Построить</button></p>');
    $('#multy_run').on('click', function () {
      var p = { show: 'html', feattypeid: $('#multy_ft').val() };
      $.each($('#multy_reqs').val().split(/\r?\n/), function (i, q) {
        if ($.trim(q)) p['textreq_' + (i + 1)] = $.trim(q);
      });
      window.open(base + 'multyinformer?' + $.param(p), '_blank');
    });
  }

  // The translated request of the form as the search will run it.
  function previewQuery() {
    var title = 'Просмотр запроса';
    if (needQuery(title)) return;
    var p = formParams().replace(/(^|&)(doccnt|informer|show|report|clust_report)=[^&]*/g, '') +
      '&doccnt=0&informer=0&show=html';
    $.get(base + '?' + p, function (html) {
      var page = $('<div>').append($.parseHTML(html));
      var info = page.find('.search-res-dop-info');
      var real = $.trim(info.find('i').first().text());
      var warn = page.find('.req-warning, .req-empty').map(function () {
        return $(this).text();
      }).get();
      var out = '<p>Запрос: <b>' + esc(query()) + '</b></p>';
      if (real) out += '<p>Реальный запрос:</p><pre class="real-req">' + esc(real) + '</pre>';
      out += '<p>Найдено документов: ' + esc(page.find('b.full-doc-count').first().text() ||
        '0') + '</p>';
      $.each(warn, function (i, w) { out += '<p class="req-warning">' + esc(w) + '</p>'; });
      box(title, out);
    }, 'text').fail(fail(title));
  }

  // The thesaurus classifier, one level at a time (/get_tree_level): it
  // opens at the concept the report groups by, or at the thesaurus's root
  // (concept 0, whose level holds the tops of the hierarchy); a concept's
  // marker unfolds its narrower concepts and parts. A click on a name makes
  // that concept the report's; the check boxes keep only the ticked
  // concepts below it (the form's tree_checked_list).
  var TREE_TITLE = 'Классификатор по тезаурусу';
  var TREE_REL = { '30': 'ниже', '40': 'часть' };

  function treeChecked() {
    var v = $.trim($('#tree_checked_list').val() || '');
    return v ? v.split(',') : [];
  }

  function treeRows(data) {
    var checked = treeChecked();
    var rows = $.grep((data && data.rows) || [], function (r) { return TREE_REL[r.rel]; });
    rows.sort(function (a, b) { return a.name.localeCompare(b.name, 'ru'); });
    return $.map(rows, function (r) {
      return '<li class="thes-node" data-id="' + esc(r.id) + '">' +
        '<span class="thes-znak" title="Раскрыть">+</span> ' +
        '<input type="checkbox" class="tree-check" value="' + esc(r.id) + '"' +
        ($.inArray(String(r.id), checked) >= 0 ? ' checked' : '') + '> ' +
        (r.rel === '40' ? '<span class="term-tree-item-rel">[часть]</span> ' : '') +
        '<a href="#" class="thes-name">' + esc(r.name) + '</a> ' +
        '<span class="term-tree-item-id">(' + esc(r.id) + ')</span><ul class="thes-level"></ul></li>';
    }).join('');
  }

  function treeLevel(id, done) {
    $.get(base + 'get_tree_level', { term_id: id, show: 'json' }, function (data) {
      done(treeRows(data));
    }, 'json').fail(function (xhr) {
      // A thesaurus the server could not read says why.
      var err = xhr.responseJSON && xhr.responseJSON.error;
      if (err) box(TREE_TITLE, '<p class="req-warning">Тезаурус недоступен: ' +
        esc(err.message) + '</p>');
      else fail(TREE_TITLE)(xhr);
    });
  }

  function termTree() {
    var conc = $('#req_conc_id').val();
    var root = conc && conc !== '-1' ? conc : '0';
    treeLevel(root, function (html) {
      if (!html) {
        box(TREE_TITLE, root === '0' ? '<p>Тезаурус пуст.</p>' :
          '<p>У понятия ' + esc($('#req_conc_name').val() || root) + ' нет нижних понятий.</p>');
        return;
      }
      box(TREE_TITLE, '<p>Понятие отчета: <b class="thes-chosen">' +
        esc($('#req_conc_name').val() || 'не выбрано') + '</b>. Щелчок по имени выбирает ' +
        'понятие, «+» раскрывает его, флажки оставляют в отчете только отмеченные.</p>' +
        '<ul class="thes-tree thes-level">' + html + '</ul>');
    });
  }

  $(document).on('click', '.thes-znak', function () {
    var node = $(this).closest('li.thes-node'), znak = $(this);
    var level = node.children('ul.thes-level');
    if (node.hasClass('thes-open')) {
      node.removeClass('thes-open');
      level.hide();
      znak.text('+');
      return;
    }
    node.addClass('thes-open');
    znak.text('−');
    if (node.data('loaded')) { level.show(); return; }
    treeLevel(node.data('id'), function (html) {
      node.data('loaded', true);
      if (html) level.html(html).show();
      else znak.text('·').addClass('thes-leaf');
      $.colorbox.resize();
    });
  });

  $(document).on('click', 'a.thes-name', function (e) {
    e.preventDefault();
    var id = $(this).closest('li.thes-node').data('id');
    $('#req_conc_id').val(id);
    $('#req_conc_name').val($(this).text());
    $('#report_cls_type_2').prop('checked', true);
    $('.thes-chosen').text($(this).text());
  });

  $(document).on('change', 'ul.thes-tree input.tree-check', function () {
    var ids = treeChecked(), id = String($(this).val()), at = $.inArray(id, ids);
    if (this.checked && at < 0) ids.push(id);
    if (!this.checked && at >= 0) ids.splice(at, 1);
    $('#tree_checked_list').val(ids.join(','));
    $('button.thes-rep-tree-btn').text(ids.length ? 'Терминов: ' + ids.length : 'Все');
  });

  var menu = {
    'f-menu-ref-docs-by-date': function () { docsByDate('Все документы по датам', false); },
    'f-menu-ref-q-docs-by-date': function () {
      if (!needSaved('Документы запроса по датам')) docsByDate('Документы запроса по датам', true);
    },
    'f-menu-ref-fact-show': function () {
      if (!needQuery('Факты к запросу')) factsOfQuery('Факты к запросу');
    },
    'f-menu-similar': function () { similarDocs('Запрос похожих документов'); },
    'f-menu-hist-info': function () { historicalNote('Историческая справка', false); },
    'f-menu-cluster-int-similar': function () {
      historicalNote('Похожие кластеры для интервала', true);
    },
    'f-menu-ref-tag': function () { window.open(base + 'edit/tag/', '_blank'); },
    'f-menu-ref-fio': function () { window.open(base + 'edit/fio/', '_blank'); },
    'f-menu-ref-org': function () { window.open(base + 'edit/org/', '_blank'); },
    'f-menu-ref-multy-informer': multyInformer,
    'f-menu-ref-extrubricator': function () { window.open(base + 'edit/rubricator/', '_blank'); }
  };

  // The document view: the link of a result row ends in #findwinflag; the
  // view opens at the first highlighted word.
  function jumpToFirstHit() {
    if (!$('body').hasClass('body-doc')) return;
    var hit = $('.clr-txt-frag, span.spn').first();
    if (!hit.length) return;
    hit.addClass('first-hit');
    if (location.hash === '#findwinflag' || location.hash === '') {
      var top = hit.offset().top - 60;
      window.scrollTo(0, top > 0 ? top : 0);
    }
  }

  // The editor of the external rubricators (/edit/rubricator/): a file of
  // the list opens in the text area; save writes it, the other button
  // drops the changes, "Создать новый" asks for a file name.
  function rubricatorEditor() {
    if (!$('#ext_rubr_data').length) return;
    var here = location.pathname;
    var changed = function (on) {
      $('input[name="data_changed"]').val(on ? '1' : '0');
      $('#ext_rubricator_save, #ext_rubricator_clean').prop('disabled', !on);
    };
    var open = function (name) {
      $.get(here, { action: 'get_item', name: name }, function (text) {
        $('#ext_rubr_name').val(name);
        $('#ext_rubr_data').val(text);
        $('input[name="old_data"]').val(text);
        $('.ext-rubricator-item').removeClass('edit-sel').filter(function () {
          return $(this).text() === name;
        }).addClass('edit-sel');
        changed(false);
      }, 'text');
    };
    $('.ext-rubricator-item').css('cursor', 'pointer').on('click', function () {
      open($(this).text());
    });
    $('#ext_rubr_data').on('input', function () { changed(true); });
    $('#ext_rubricator_clean').on('click', function (e) {
      e.preventDefault();
      $('#ext_rubr_data').val($('input[name="old_data"]').val());
      changed(false);
    });
    $('#ext_rubricator_add').on('click', function (e) {
      e.preventDefault();
      var name = window.prompt('Имя нового файла рубрикатора (.rbr):', 'new.rbr');
      if (!name) return;
      if (!/\.rbr$/i.test(name)) name += '.rbr';
      $('#ext_rubr_name').val(name);
      $('#ext_rubr_data').val('<rubricator name="' + name.replace(/\.rbr$/i, '') +
        '">\n</rubricator>\n');
      changed(true);
    });
    $('#ext_rubricator_save').on('click', function (e) {
      e.preventDefault();
      $.get(here, { action: 'save', name: $('#ext_rubr_name').val(),
        data: $('#ext_rubr_data').val() }).always(function () { location.reload(); });
    });
    var first = $('.ext-rubricator-item').first();
    if (first.length) open(first.text());
  }

  // Controls with nothing behind them in this collection are not shown:
  // deleting the found documents from the index (no request serves it) and
  // the sentiment report when the collection has no rubric weights of
  // sentiment (its type select then has no type of its own chosen).
  function hideDeadControls() {
    $('a.del-doc-query').remove();
    if (!$('#santim_report_rubr_ft option[selected]').length) {
      var chk = $('input.santim-report-chk');
      var label = chk.length ? chk[0].nextSibling : null;
      if (label && label.nodeType === 3) $(label).remove();
      chk.remove();
      $('.santim-report-prms').remove();
    }
  }

  // A file name made of the query: what a file system takes, at most 60
  // characters.
  function fileName(ext) {
    var name = query().replace(/[\\\/:*?"<>|\s]+/g, '_').replace(/^_+|_+$/g, '').slice(0, 60);
    return (name || 'graph') + ext;
  }

  // The graph of the saved query: its GEXF as a file named after the query,
  // and with "отобразить" the graph drawn in the page.
  function graph(form) {
    var title = 'Граф запроса';
    var p = $(form).serialize();
    var gexf = base + 'get_graph?' + p;
    if (!$('#graph_window').is(':checked')) {
      var a = $('<a>').attr({ href: gexf, download: fileName('.gexf') }).appendTo('body');
      a[0].click();
      a.remove();
      return;
    }
    $.getScript(base + 'html/d3.js').done(function () {
      $.get(base + 'get_graph?' + p + '&show=json', function (g) {
        var nodes = (g && g.nodes) || [], edges = (g && g.edges) || [];
        box(title, '<p>Вершин: ' + nodes.length + ', ребер: ' + edges.length + '. <a ' +
          'class="graph-download" href="' + esc(gexf) + '" download="' +
          esc(fileName('.gexf')) + '">Скачать граф (GEXF)</a></p><div id="graph_view"></div>');
        drawGraph('#graph_view', nodes, edges);
        $.colorbox.resize();
      }, 'json').fail(fail(title));
    }).fail(fail(title));
  }

  function drawGraph(where, nodes, edges) {
    var w = 800, h = 500;
    var at = {};
    $.each(nodes, function (i, n) { at[n.id] = i; });
    var links = $.map(edges, function (e) {
      return (e.source in at && e.target in at)
        ? { source: at[e.source], target: at[e.target], weight: e.weight || 1 } : null;
    });
    var svg = d3.select(where).append('svg').attr('width', w).attr('height', h)
      .attr('class', 'graph-svg');
    var force = d3.layout.force().nodes(nodes).links(links).size([w, h])
      .charge(-200).linkDistance(90);
    var line = svg.selectAll('line').data(links).enter().append('line')
      .attr('class', 'graph-edge').style('stroke-width', function (l) {
        return Math.min(6, 1 + Math.log(l.weight));
      });
    var node = svg.selectAll('g.graph-node').data(nodes).enter().append('g')
      .attr('class', 'graph-node').call(force.drag);
    node.append('circle').attr('r', function (n) {
      return Math.max(4, Math.min(20, 3 + 2 * Math.sqrt(n.docs_cnt || 1)));
    }).style('fill', function (n) { return n.color || '#4682b4'; });
    node.append('title').text(function (n) {
      return n.label + ' (' + (n.docs_cnt || 0) + ')';
    });
    node.append('text').attr('dx', 8).attr('dy', 4).text(function (n) { return n.label; });
    force.on('tick', function () {
      line.attr('x1', function (l) { return l.source.x; })
        .attr('y1', function (l) { return l.source.y; })
        .attr('x2', function (l) { return l.target.x; })
        .attr('y2', function (l) { return l.target.y; });
      node.attr('transform', function (n) {
        n.x = Math.max(10, Math.min(w - 10, n.x));
        n.y = Math.max(10, Math.min(h - 10, n.y));
        return 'translate(' + n.x + ',' + n.y + ')';
      });
    });
    force.start();
  }

  $(function () {
    // The overlay box speaks Russian (its script loads after this one).
    if ($.colorbox) {
      $.extend($.colorbox.settings, { close: 'закрыть', current: '{current} из {total}',
        previous: 'назад', next: 'вперед', xhrError: 'Не удалось загрузить.',
        imgError: 'Не удалось загрузить картинку.' });
    }
    hideDeadControls();
    rubricatorEditor();
    jumpToFirstHit();
    tidySnippets(document);
    resultNotes();
    $('#close_reqform').on('click', function (e) {
      e.preventDefault();
      $('#main_form').toggleClass('folded');
    });
    $('#help-button').on('click', function (e) {
      e.preventDefault();
      $.colorbox({ href: base + 'html/help.html', iframe: true, width: '70%', height: '85%' });
    });
    $('.f-menu').on('click', function (e) {
      if ($(e.target).closest('.f-menu-item').length) return;
      $(this).find('.f-menu-items').toggleClass('elhide');
    });
    $('.f-menu-item').on('click', function (e) {
      e.stopPropagation();
      $(this).closest('.f-menu-items').addClass('elhide');
      var classes = (this.className || '').split(/\s+/);
      for (var i = 0; i < classes.length; i++)
        if (menu[classes[i]]) { menu[classes[i]](); return; }
    });
    follow('input.report-chk', '.report-prm');
    follow('input.clust-report-chk', '.clust-report-prms');
    follow('#reqext', '.reqext-prm');
    follow('#req_params', '.req-prms');
    follow('input.santim-report-chk', '.santim-report-prms');
    follow('#show_graph', '.graph-prm');
    followRadio('report_cls_type', '3', '#report_cls_data');
    followRadio('clust_report_cls_type', '3', '#clust_report_cls_data');
    $('#reqext_show_btn').on('click', function (e) {
      e.preventDefault();
      previewQuery();
    });
    $('button.thes-rep-tree-btn').on('click', function (e) {
      e.preventDefault();
      termTree();
    });
    $(document).on('click', 'a.search-res-dop-info-show', function (e) {
      e.preventDefault();
      $(this).closest('.search-res-main-info').find('.search-res-dop-info').first()
        .toggleClass('shown');
    });
    $(document).on('change', 'input.show-hidden-search-res-data', function () {
      $(this).closest('table.res-tbl').toggleClass('show-calc', this.checked);
    });
    $('#soft_or_coef_select').on('change', function () {
      var v = $(this).val();
      if (v === '-1') {
        $(this).addClass('elhide');
        $('#soft_or_coef').removeClass('elhide');
      } else {
        $('#soft_or_coef').val(v);
      }
    });
    $('#main_form').on('submit', syncDocFields);
    $('#req_text').on('keydown', function (e) {
      if (e.ctrlKey && (e.key === 'Enter' || e.keyCode === 13)) {
        e.preventDefault();
        $('#main_form').trigger('submit');
      }
    });
    $('#req_text').on('keyup', function () {
      var m = /\/([^\s\/]*)$/.exec($(this).val());
      var completion = $('.req-completion');
      if (!m) { completion.addClass('elhide').empty(); return; }
      $.get(base + 'feat_req_completion', { ft_mask: m[1] }, function (html) {
        completion.html(html).toggleClass('elhide', $.trim(html) === '');
      }, 'text');
    });
    $(document).on('click', 'button.next-search-res', function (e) {
      e.preventDefault();
      nextRows(this);
    });
    $(document).on('change', 'input.basketcb', function () {
      var id = this.id.substring(3), on = this.checked;
      $.get(base + 'basket', { action: on ? 'add' : 'del', doc_id: id }, function () {
        $('#bis' + id).toggleClass('bsk-is', on);
        $('#bcb' + id).closest('td').toggleClass('bsk-tbl-line', on);
        updateBasket();
      }, 'text');
    });
    $(document).on('click', 'button.basket', function (e) {
      e.preventDefault();
      showBasket();
    });
    $(document).on('click', 'b.dtxt-nw-lnk', function () {
      var tr = $(this).closest('tr');
      window.open(base + 'doc_text?doc_id=' + tr.attr('docid') + '&zone=' + tr.attr('zone') +
        '&win_pos=' + tr.attr('win_pos') + '#findwinflag', '_blank');
    });
    $(document).on('click', 'b.hl-ft-lnk', function () {
      var tr = $(this).closest('tr');
      $.colorbox({ iframe: true, width: '80%', height: '80%',
        href: base + 'doc_text?doc_id=' + tr.attr('docid') + '&zone=' + tr.attr('zone') +
          '&show_all_feats=1' });
    });
    $(document).on('click', 'b.inf-lnk', function () {
      var id = $(this).closest('tr').attr('docid');
      $.get(base + 'doc_card', { docs: id, show: 'json' }, function (card) {
        box('Карточка документа ' + id, cardHtml(card));
      }, 'json').fail(fail('Карточка документа ' + id));
    });
    // The informer: "+" narrows the query to a feature (the strict "!AND":
    // a plain AND follows the precision and may widen the result), "-"
    // leaves it out; "+t" and "-t" do the same with the concept's tree;
    // another type in its select runs the query again with that type.
    $(document).on('click', 'button.informer-add-btn, button.informer-del-btn, ' +
      'button.informer-add-t-btn, button.informer-del-t-btn', function (e) {
      e.preventDefault();
      var cell = $(this).closest('tr').find('td.informer-name');
      var term = '/' + ($(this).attr('ft') || cell.attr('ft')) + '="' +
        $.trim(cell.text()).replace(/"/g, '') + '"';
      var add = $(this).is('.informer-add-btn, .informer-add-t-btn');
      $('#req_text').val('(' + query() + ')' + (add ? ' !AND ' : ' NOT ') + term);
      $('#main_form').trigger('submit');
    });
    // A feature of the finder goes into the query; a concept's icons make it
    // the report's classifier or open its tree. (The short list's cell has
    // its "feat-add" class in a second class attribute, which browsers drop:
    // it is known by its type attribute.)
    $(document).on('click', '#show_feats td.fl-item-name[ftn], #show_feats a.feat-add', function (e) {
      e.preventDefault();
      var name = $.trim($(this).attr('title') || $(this).text()).replace(/"/g, '');
      var term = '/' + $(this).attr('ftn') + '="' + name + '"';
      $('#req_text').val(query() === '' ? term : query() + ' ' + term).focus();
    });
    $(document).on('click', '#show_feats .feat-add3', function (e) {
      e.preventDefault();
      var name = $.trim($(this).closest('td').prev('td.fl-item-name').find('a.feat-add').text());
      $('#req_conc_id').val($(this).attr('id'));
      $('#req_conc_name').val(name);
      $('#report_cls_type_2').prop('checked', true).trigger('change');
      $('input.report-chk').prop('checked', true).trigger('change');
    });
    $(document).on('click', '#show_feats .term-tree-link', function (e) {
      e.preventDefault();
      $('#req_conc_id').val($(this).attr('id'));
      termTree();
    });
    // Saving the documents of the result: the search runs again with the
    // folder named and the count asked; the server writes them there.
    $(document).on('click', '#save_docs_to_files', function (e) {
      e.preventDefault();
      var link = $(this), title = 'Сохранение документов';
      var cnt = parseInt($('#save_docs_to_files_count').val(), 10);
      if (!(cnt > 0)) {
        box(title, '<p class="req-warning">Укажите, сколько документов сохранить.</p>');
        return;
      }
      var p = (link.attr('params') || '').replace(/(^|&)(doccnt|show|only_table_rows)=[^&]*/g,
        '') + '&doccnt=' + cnt + '&show=xml';
      $.get(base + '?' + p.replace(/^&+/, ''), function (st) {
        if (!st || st.status !== 'OK') {
          box(title, '<p class="req-warning">Документы не сохранены: ' +
            esc((st && (st.message || st.status)) || 'нет ответа') + '</p>');
          return;
        }
        var full = parseInt($('b.full-doc-count').first().text(), 10) || 0;
        box(title, '<p>Сохранено документов: ' + Math.min(cnt, full) +
          '. Папка на сервере: SAVEDOC/' + esc(link.text()) + '.</p>');
      }, 'json').fail(fail(title));
    });
    $('#graph_form').on('submit', function (e) {
      e.preventDefault();
      graph(this);
    });
    $(document).on('change', 'select#informer_ft', function () {
      $('#main_form input[name="informer_ft"]').remove();
      $('<input type="hidden" name="informer_ft">').val($(this).find('option:selected').text())
        .appendTo('#main_form');
      $('#main_form').trigger('submit');
    });
    $('#select_feat').on('click', function (e) {
      e.preventDefault();
      $('.loading-img').removeClass('elhide');
      $.get(base, { feat_list: $('#feat_txt').val(), feat_type: $('#feat_type').val(),
        show: 'htm1' }, function (html) {
        $('#show_feats').html(html);
      }, 'text').always(function () { $('.loading-img').addClass('elhide'); });
    });
  });
}(jQuery));
